// Proposing candidates through the router in-process, over files the test writes: the
// proposal's exact JSON, the progress events, the reading held between the two calls,
// keeping the candidates into a workspace, and the list box's file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/commands/tests/routed.hpp"
#include "apps/desktop/proposing/proposal.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using desktop::testing::write_all;

// Every event sent, in order; sent from the router's workers.
class Recorded final : public Events {
 public:
  bool emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::string(event) + " " + payload);
    return true;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

class Proposing : public testing::Routed {
 protected:
  Proposing() {
    managed.pending = pending;
    router = std::make_unique<Router>(shipped_table(), managed, recorded);
    folder = tmp.path() / "Shops";
    fs::create_directories(folder);
    write_all(folder / "shops.md",
              "# Shops\n\nTwo shops on the high street, both open six days a week.\n\n"
              "## Halworth\n\nHalworth sells bread and cakes and opens late on Fridays.\n\n"
              "## Bexmoor\n\nBexmoor sells fish and shuts on Sundays.\n");
    write_all(folder / "notes.md",
              "# Notes\n\nWhat the street looked like when we walked it last week.\n\n"
              "## Opening hours\n\nMost shops open at nine and close at half past five.\n");
    write_all(folder / "prices.csv", "name,price\nHalworth,12\nBexmoor,9\nAshcombe,7\n");
    write_all(folder / "stock.xlsx", "PK not really a workbook");
  }

  std::string propose(const fs::path& path, const std::string& listed, bool related_files = false) {
    return call("propose_candidates", R"({"decision":"dec-1","path":")" + path.string() +
                                          R"(","listed":)" + listed + R"(,"relatedFiles":)" +
                                          (related_files ? "true" : "false") +
                                          R"(,"ocrImages":false})");
  }

  // The answer with its reading id, which carries the clock, as "READING".
  static std::string without_id(std::string answer, const fs::path& chosen) {
    const std::string head = R"(ok {"reading":")" + chosen.string() + "#";
    if (!answer.starts_with(head)) return answer;
    const std::size_t end = answer.find('"', head.size());
    return R"(ok {"reading":"READING)" + answer.substr(end);
  }

  std::optional<std::string> held_reading() {
    auto held = pending->lock();
    EXPECT_TRUE(held);
    return **held ? std::optional((**held)->reading) : std::nullopt;
  }

  std::shared_ptr<proposing::Pending> pending = std::make_shared<proposing::Pending>();
  Recorded recorded;
  fs::path folder;
};

TEST_F(Proposing, AFolderWithAListAnswersTheWholeProposal) {
  const std::string answer = propose(folder, R"([" Halworth","Marchbank","halworth "])");
  EXPECT_EQ(
      without_id(answer, folder),
      R"(ok {"reading":"READING","decision":"dec-1","listed":["Halworth","Marchbank"],"candidates":[)"
      R"({"id":"0:0","title":"Opening hours","extract":"## Opening hours Most shops open at nine and close at half past five.","document":"notes.md","sheet":null,"line_start":5,"line_end":7,"state":"ACCEPTED","listed":false},)"
      R"({"id":"0:1","title":"Marchbank","extract":"","document":"notes.md","sheet":null,"line_start":0,"line_end":0,"state":"NEEDS_REVIEW","listed":true},)"
      R"({"id":"1:0","title":"Halworth","extract":",12","document":"prices.csv","sheet":null,"line_start":0,"line_end":0,"state":"ACCEPTED","listed":true},)"
      R"({"id":"1:1","title":"Bexmoor","extract":",9","document":"prices.csv","sheet":null,"line_start":0,"line_end":0,"state":"ACCEPTED","listed":false},)"
      R"({"id":"1:2","title":"Ashcombe","extract":",7","document":"prices.csv","sheet":null,"line_start":0,"line_end":0,"state":"ACCEPTED","listed":false},)"
      R"({"id":"2:0","title":"Halworth","extract":"## Halworth Halworth sells bread and cakes and opens late on Fridays.","document":"shops.md","sheet":null,"line_start":5,"line_end":7,"state":"ACCEPTED","listed":true},)"
      R"({"id":"2:1","title":"Bexmoor","extract":"## Bexmoor Bexmoor sells fish and shuts on Sundays.","document":"shops.md","sheet":null,"line_start":9,"line_end":11,"state":"ACCEPTED","listed":false})"
      R"(],"unread":[]})");
  EXPECT_EQ(recorded.take(), (std::vector<std::string>{
                                 R"(interpret {"done":0,"title":null,"total":3})",
                                 R"(interpret {"done":1,"title":"notes.md","total":3})",
                                 R"(interpret {"done":2,"title":"prices.csv","total":3})",
                                 R"(interpret {"done":3,"title":"shops.md","total":3})",
                             }));
}

TEST_F(Proposing, ASingleFileCountsNoTotalAndASpreadsheetIsNotRead) {
  EXPECT_TRUE(propose(folder / "shops.md", "[]").starts_with("ok "));
  EXPECT_EQ(recorded.take(), (std::vector<std::string>{
                                 R"(interpret {"done":0,"title":null,"total":0})",
                                 R"(interpret {"done":1,"title":"shops.md","total":0})",
                             }));
  EXPECT_EQ(without_id(propose(folder / "stock.xlsx", "[]"), folder / "stock.xlsx"),
            R"(ok {"reading":"READING","decision":"dec-1","listed":[],"candidates":[],)"
            R"("unread":[{"document":"stock.xlsx","why":"Spreadsheets can be added as files, )"
            R"(but not read as documents."}]})");
}

TEST_F(Proposing, ALaterReadingReplacesTheHeldOneAndAFailedOneLeavesIt) {
  EXPECT_EQ(held_reading(), std::nullopt);
  const std::string first = propose(folder, "[]", true);
  ASSERT_TRUE(first.starts_with("ok ")) << first;
  const auto id = [](const std::string& answer) {
    const std::size_t from = answer.find(R"("reading":")") + 11;
    return answer.substr(from, answer.find('"', from) - from);
  };
  EXPECT_EQ(held_reading(), id(first));
  {
    auto held = pending->lock();
    ASSERT_TRUE(held);
    EXPECT_EQ((**held)->decision, "dec-1");
    EXPECT_EQ((**held)->readings.size(), 3u);
    EXPECT_EQ((**held)->related, folder) << "the chosen folder itself";
    EXPECT_EQ((**held)->pictures, state->pictures);
  }

  const std::string second = propose(folder / "shops.md", "[]", true);
  ASSERT_TRUE(second.starts_with("ok ")) << second;
  EXPECT_EQ(held_reading(), id(second));
  EXPECT_EQ((**pending->lock())->related, folder) << "the chosen file's folder";

  EXPECT_TRUE(propose(folder, R"("Halworth")").starts_with("refused invalid args `listed`"));
  EXPECT_EQ(held_reading(), id(second));

  EXPECT_TRUE(propose(folder, "[]").starts_with("ok "));
  EXPECT_EQ((**pending->lock())->related, std::nullopt);

  (*pending->lock()).poison();
  EXPECT_EQ(propose(folder, "[]"), "refused poisoned lock: another task failed inside");
}

// The reading id of a proposal's answer.
std::string reading_of(const std::string& answer) {
  const std::size_t from = answer.find(R"("reading":")") + 11;
  return answer.substr(from, answer.find('"', from) - from);
}

class Keeping : public Proposing {
 protected:
  Keeping() { add_decision("dec-1", "Shops"); }

  std::string keep(const std::string& reading, const std::string& kept, const std::string& added) {
    return call("keep_candidates",
                R"({"reading":")" + reading + R"(","keep":)" + kept + R"(,"add":)" + added + "}");
  }

  std::int64_t count(const std::string& sql, const std::string& document = "") {
    auto lock = state->store->lock();
    EXPECT_TRUE(lock);
    auto n = document.empty() ? (*lock)->connection().query_int64(sql)
                              : (*lock)->connection().query_int64(sql, document);
    EXPECT_TRUE(n) << sql;
    return n.value_or(-1);
  }
  std::int64_t candidates() { return count("SELECT count(*) FROM candidates"); }
  std::int64_t blocks_of(const fs::path& document) {
    return count("SELECT count(*) FROM document_blocks WHERE document = ?1", document.string());
  }
  // The blocks of `document` held by the candidate titled `title`.
  std::int64_t held(const std::string& title, const fs::path& document) {
    return count(
        "SELECT count(*) FROM block_owners o JOIN candidates c ON c.id = o.candidate_id "
        "JOIN document_blocks b ON b.id = o.block_id WHERE b.document = ?1 AND c.title = '" +
            title + "'",
        document.string());
  }
  std::int64_t logged(const std::string& op) {
    return count("SELECT count(*) FROM command_log WHERE json_extract(command_json, '$.op') = '" +
                 op + "'");
  }
};

// Kept: notes.md's "Opening hours" (0:0) and shops.md's Bexmoor (2:1); added: Marchbank,
// which no passage opens, so it joins the first document without passages. A picture
// beside the documents is Bexmoor's by its name.
TEST_F(Keeping, KeptAndAddedCandidatesAreOneStepAndEachDocumentAnother) {
  write_all(folder / "Bexmoor.png", "\x89PNG\r\n\x1a\n");
  const std::string proposed = propose(folder, "[]", true);
  ASSERT_TRUE(proposed.starts_with("ok ")) << proposed;
  const std::string answer =
      keep(reading_of(proposed), R"(["0:0","2:1","9:9"])", R"(["Marchbank"," bexmoor"])");
  ASSERT_TRUE(answer.starts_with(R"(ok {"view":{"name":"Shops")")) << answer;
  EXPECT_TRUE(answer.ends_with(R"(,"unread":[]})")) << answer;
  for (const std::string title : {"Opening hours", "Marchbank", "Bexmoor"})
    EXPECT_NE(answer.find(R"("title":")" + title + '"'), std::string::npos) << title;

  EXPECT_EQ(candidates(), 3);
  EXPECT_EQ(logged("add_interpreted"), 1);
  EXPECT_EQ(logged("record_reading"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM command_log WHERE seq = (SELECT min(seq) FROM command_log) "
                  "AND json_extract(command_json, '$.op') = 'add_interpreted'"),
            1)
      << "the candidates first";
  EXPECT_GT(held("Opening hours", folder / "notes.md"), 0);
  EXPECT_GT(held("Bexmoor", folder / "shops.md"), 0);
  EXPECT_EQ(held("Marchbank", folder / "notes.md"), 0);
  EXPECT_EQ(held("Bexmoor", folder / "notes.md"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM media_items m JOIN candidates c ON c.id = m.candidate_id "
                  "WHERE c.title = 'Bexmoor' AND m.path = ?1",
                  (folder / "Bexmoor.png").string()),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM media_items"), 1)
      << "the table and the workbook are no one's";
  EXPECT_EQ(keep(reading_of(proposed), R"(["0:0"])", "[]"),
            "refused that reading is no longer being held");

  // Each step undoes on its own: shops.md's reading, notes.md's, then the candidates.
  ASSERT_TRUE(call("undo_last", R"({"decision":"dec-1"})").starts_with("ok "));
  EXPECT_EQ(blocks_of(folder / "shops.md"), 0);
  EXPECT_GT(blocks_of(folder / "notes.md"), 0);
  ASSERT_TRUE(call("undo_last", R"({"decision":"dec-1"})").starts_with("ok "));
  EXPECT_EQ(blocks_of(folder / "notes.md"), 0);
  EXPECT_EQ(candidates(), 3);
  ASSERT_TRUE(call("undo_last", R"({"decision":"dec-1"})").starts_with("ok "));
  EXPECT_EQ(candidates(), 0);
}

TEST_F(Keeping, KeepingNothingConsumesTheReadingAndAStaleIdLeavesItHeld) {
  const std::string proposed = propose(folder, "[]");
  ASSERT_TRUE(proposed.starts_with("ok ")) << proposed;
  EXPECT_EQ(keep(folder.string() + "#1", R"(["0:0"])", "[]"),
            "refused that reading has been replaced by a later one");
  EXPECT_EQ(held_reading(), reading_of(proposed));
  const std::string answer = keep(reading_of(proposed), "[]", R"(["  "])");
  EXPECT_TRUE(
      answer.starts_with(R"(ok {"view":{"name":"Shops","workspace":"Parimonde","candidates":[])"))
      << answer;
  EXPECT_EQ(held_reading(), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM command_log"), 0) << "nothing written";
  EXPECT_EQ(keep(reading_of(proposed), "[]", "[]"), "refused that reading is no longer being held");
}

// A store that refuses what is asked of it, through a trigger of the real workspace file.
TEST_F(Keeping, AFailureBeforeTheCandidatesAreAddedHoldsTheReadingAgain) {
  const std::string proposed = propose(folder, "[]");
  ASSERT_TRUE(proposed.starts_with("ok ")) << proposed;
  run("CREATE TRIGGER refused BEFORE INSERT ON candidates BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END");
  const std::string refused = keep(reading_of(proposed), R"(["2:0"])", "[]");
  EXPECT_TRUE(refused.starts_with("refused ") && refused.find("disk full") != std::string::npos)
      << refused;
  EXPECT_EQ(held_reading(), reading_of(proposed)) << "nothing was written: a retry";
  run("DROP TRIGGER refused");
  EXPECT_TRUE(keep(reading_of(proposed), R"(["2:0"])", "[]").starts_with("ok "));
  EXPECT_EQ(candidates(), 1);
}

TEST_F(Keeping, AFailureAfterTheCandidatesAreAddedNeverAddsThemTwice) {
  const std::string proposed = propose(folder, "[]");
  ASSERT_TRUE(proposed.starts_with("ok ")) << proposed;
  run("CREATE TRIGGER refused BEFORE INSERT ON document_blocks WHEN NEW.document = '" +
      (folder / "shops.md").string() + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const std::string refused = keep(reading_of(proposed), R"(["0:0","2:1"])", R"(["Marchbank"])");
  EXPECT_EQ(
      refused,
      "refused added \u201cOpening hours\u201d, \u201cMarchbank\u201d and \u201cBexmoor\u201d, "
      "but the passages of shops.md were not recorded: database error: disk full");
  EXPECT_EQ(candidates(), 3);
  EXPECT_GT(held("Opening hours", folder / "notes.md"), 0) << "the earlier document stays";
  EXPECT_EQ(blocks_of(folder / "shops.md"), 0);
  EXPECT_EQ(held_reading(), std::nullopt);
  EXPECT_EQ(keep(reading_of(proposed), R"(["0:0","2:1"])", R"(["Marchbank"])"),
            "refused that reading is no longer being held");
  EXPECT_EQ(candidates(), 3);
}

TEST_F(Proposing, AListFileIsReadWholeWithinItsLimit) {
  const fs::path names = tmp.path() / "names.txt";
  const auto read = [&](const fs::path& p) {
    return call("read_list_file", R"({"path":")" + p.string() + R"("})");
  };
  write_all(names, std::string(524'288, 'a'));
  EXPECT_EQ(read(names), "ok \"" + std::string(524'288, 'a') + "\"");
  write_all(names, std::string(524'289, 'a'));
  EXPECT_EQ(read(names),
            "refused names.txt is too large to be a list of names. Paste the names instead.");
  write_all(names, "Caf\xE9\n");  // Latin-1
  EXPECT_EQ(read(names),
            "refused names.txt is not a text file, so there are no names to read out of it.");
  write_all(names, "\xEF\xBB\xBFHalworth\r\nBexmoor");
  EXPECT_EQ(read(names), "ok \"\xEF\xBB\xBFHalworth\\r\\nBexmoor\"");
  EXPECT_EQ(read(tmp.path() / "none.txt"), "refused No such file or directory (os error 2)");
  EXPECT_EQ(read(folder), "refused Is a directory (os error 21)");
  // A pipe would keep the window waiting for a writer: it is never opened.
  const fs::path pipe = tmp.path() / "names.fifo";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read(pipe),
            "refused names.fifo is not an ordinary file (a pipe, device or socket), "
            "so it has not been opened");
}

}  // namespace
}  // namespace parimonde::desktop::commands
