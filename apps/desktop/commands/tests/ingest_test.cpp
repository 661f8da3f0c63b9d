// "ingest_folder" through the router on a workspace on disk.
#include "apps/desktop/commands/ingest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/desktop/commands/tests/routed.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/tests/zip_fixture.hpp"
#include "store/tests/fixture.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

class IngestFolder : public testing::Routed {
 protected:
  IngestFolder() {
    add_decision("dec-1", "Houses");
    fs::create_directories(folder);
  }
  std::int64_t count(const std::string& sql) {
    auto lock = state->store->lock();
    return (*lock)->connection().query_int64(sql).value();
  }
  void write(const std::string& name, std::string_view bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  std::string ingest(const json::Value& args) { return call("ingest_folder", json::write(args)); }
  std::string ingest(const std::string& path,
                     const std::string& plan = R"({"layout":"flat","text":"candidates"})") {
    auto args = json::parse(R"({"decision":"dec-1","ocrImages":false})").value().take_root();
    args["path"] = path;
    args["plan"] = json::parse(plan).value().take_root();
    return ingest(args);
  }
  std::string step(const std::string& name) { return call(name, R"({"decision":"dec-1"})"); }
  // The titles of a decision view's candidates, sorted, or the answer itself when it is
  // none.
  static std::string titles_of(const std::string& answer) {
    if (!answer.starts_with("ok ")) return answer;
    auto parsed = json::parse(answer.substr(3));
    if (!parsed) return answer;
    json::Value view = parsed->take_root();
    if (view.contains("view")) view = view["view"];
    if (!view.is_object() || view["name"] != "Houses") return answer;
    std::vector<std::string> titles;
    for (const auto& c : view["candidates"]) titles.push_back(c["title"].get<std::string>());
    std::sort(titles.begin(), titles.end());  // the view lists them by id, which is random
    return fmt::format("{}", fmt::join(titles, " "));
  }
  // An import's report, then the titles of the view it answers.
  static std::string report_and_titles(const std::string& answer) {
    if (!answer.starts_with("ok ")) return answer;
    auto parsed = json::parse(answer.substr(3));
    if (!parsed) return answer;
    return json::write(parsed->root()["report"]) + " " + titles_of(answer);
  }
  // Everything an import writes, as one text: candidates with their text, media, blocks
  // and their holders, attributes.
  std::string workspace_rows() {
    std::string out;
    auto lock = state->store->lock();
    for (const char* sql : {"SELECT IFNULL(group_concat(id || '|' || title || '|' || "
                            "IFNULL(content, '-'), ';'), '') FROM "
                            "(SELECT * FROM candidates ORDER BY id)",
                            "SELECT IFNULL(group_concat(id || '|' || path || '|' || "
                            "IFNULL(checksum, '-') || '|' || role, "
                            "';'), '') FROM (SELECT * FROM media_items ORDER BY id)",
                            "SELECT IFNULL(group_concat(id || '|' || text, ';'), '') FROM (SELECT "
                            "* FROM document_blocks "
                            "ORDER BY id)",
                            "SELECT IFNULL(group_concat(block_id || '|' || candidate_id, ';'), '') "
                            "FROM (SELECT * FROM "
                            "block_owners ORDER BY block_id, candidate_id)",
                            "SELECT IFNULL(group_concat(candidate_id || '|' || key || '|' || "
                            "value_json, ';'), '') FROM "
                            "(SELECT * FROM attribute_values ORDER BY candidate_id, key)"})
      out += store::testing::text_of((*lock)->connection(), sql) + "\n";
    return out;
  }

  fs::path folder = tmp.path() / "houses";
};

TEST_F(IngestFolder, ThreePicturesTwice) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write(name, name);
  EXPECT_EQ(report_and_titles(ingest(folder.string())),
            "{\"created\":3,\"unchanged\":0,\"updated\":0,\"needs_interpretation\":0,"
            "\"skipped_hidden\":0,\"unreadable\":[]} A B C");
  const auto logged = count("SELECT COUNT(*) FROM command_log");
  EXPECT_EQ(report_and_titles(ingest(folder.string())),
            "{\"created\":0,\"unchanged\":3,\"updated\":0,\"needs_interpretation\":0,"
            "\"skipped_hidden\":0,\"unreadable\":[]} A B C");
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), logged);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates"), 3);
}

// A page that says which view it holds is given the import's view with its revision, so
// that its next judgement is answered what changed; one that does not, the view as before.
TEST_F(IngestFolder, APageHoldingAViewGetsTheViewsRevisionAndThenAChange) {
  for (const char* name : {"a.jpg", "b.jpg"}) write(name, name);
  auto args = json::parse(R"({"decision":"dec-1","ocrImages":false,"held":0,)"
                          R"("plan":{"layout":"flat","text":"candidates"}})")
                  .value()
                  .take_root();
  args["path"] = folder.string();
  const std::string imported = ingest(args);
  ASSERT_TRUE(imported.starts_with("ok ")) << imported;
  const json::Value view = json::parse(imported.substr(3)).value().take_root()["view"];
  ASSERT_TRUE(view.contains("revision")) << imported;
  ASSERT_EQ(view["candidates"].size(), 2u);
  const std::string left = view["candidates"][0]["id"].get<std::string>();
  const std::string right = view["candidates"][1]["id"].get<std::string>();
  const std::string judged =
      call("record_choice",
           fmt::format(R"({{"decision":"dec-1","left":"{}","right":"{}","winner":"{}",)"
                       R"("blind":false,"inPlace":false,"held":{}}})",
                       left, right, left, view["revision"].get<std::uint64_t>()));
  ASSERT_TRUE(judged.starts_with("ok ")) << judged;
  EXPECT_EQ(json::parse(judged.substr(3)).value().take_root()["since"],
            view["revision"]);

  write("c.jpg", "c");
  const std::string unheld = ingest(folder.string());
  ASSERT_TRUE(unheld.starts_with("ok ")) << unheld;
  EXPECT_FALSE(json::parse(unheld.substr(3)).value().take_root()["view"].contains("revision"));
  EXPECT_EQ(titles_of(unheld), "A B C");
}

TEST_F(IngestFolder, UndoLastTakesTheImportBackWhole) {
  write("a.jpg", "a");
  write("note.txt", "First paragraph.\n\nSecond paragraph.");
  ASSERT_TRUE(ingest(folder.string()).starts_with("ok ")) << ingest(folder.string());
  const std::string before = workspace_rows();

  // A second import that adds a picture, refreshes an edited one and an edited text.
  write("a.jpg", "a, edited");
  write("b.jpg", "b");
  write("note.txt", "First paragraph.\n\nA new second paragraph.");
  EXPECT_EQ(report_and_titles(ingest(folder.string())),
            "{\"created\":1,\"unchanged\":0,\"updated\":2,\"needs_interpretation\":0,"
            "\"skipped_hidden\":0,\"unreadable\":[]} A B Note");
  ASSERT_NE(workspace_rows(), before);

  const std::string undone = step("undo_last");
  EXPECT_EQ(titles_of(undone), "A Note") << undone;
  EXPECT_EQ(workspace_rows(), before);
  EXPECT_EQ(titles_of(step("redo_last")), "A B Note");
  EXPECT_EQ(titles_of(step("undo_last")), "A Note");
  EXPECT_EQ(workspace_rows(), before);
}

TEST_F(IngestFolder, Refusals) {
  EXPECT_EQ(ingest((folder / "none").string()),
            "refused " + (folder / "none").string() + " is not a folder");
  // A path no file can have is quoted only in part.
  EXPECT_EQ(ingest("/" + std::string(1 << 20, 'x')),
            "refused /" + std::string(63, 'x') + "… is not a folder");
  EXPECT_EQ(ingest(folder.string(), R"({"layout":"flat"})").substr(0, 52),
            "refused invalid args `plan` for command `ingest_fold");
  write("a.jpg", "a");
  auto args = json::parse(R"({"decision":"dec-none","ocrImages":false,
                             "plan":{"layout":"stems"}})")
                  .value()
                  .take_root();
  args["path"] = folder.string();
  EXPECT_TRUE(ingest(args).starts_with("refused ")) << ingest(args);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates"), 0);
}

// The peak of the process's resident memory since `reset_peak`, in MiB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::int64_t peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) / 1024;
  return -1;
}

// A package of a few hundred kilobytes that unpacks to 120 MiB of text: the candidate
// keeps the first 64 MiB, and the import holds that text only a few times over (the
// candidate's content, its passages and their provenance, the log row, the view).
TEST_F(IngestFolder, AWordFileOfUnboundedTextIsCutAndImportedInBoundedMemory) {
  {
    std::string body;
    const std::string paragraph =
        "<w:p><w:r><w:t>" + std::string(64 * 1024, 'w') + "</w:t></w:r></w:p>";
    for (int i = 0; i < 120 * 16; ++i) body += paragraph;
    ingest::testing::write_zip(folder / "long.docx",
                               {{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" + body +
                                                          "</w:body></w:document>"}});
  }
  auto args = json::parse(R"({"decision":"dec-1","ocrImages":false,
                             "plan":{"layout":"flat","text":"candidates"}})")
                  .value()
                  .take_root();
  args["path"] = folder.string();
  // Straight through the router: the answer is measured, not a test's copies of it.
  std::promise<Reply> answered;
  reset_peak();
  router->dispatch("ingest_folder", args, [&](Reply r) { answered.set_value(std::move(r)); });
  const Reply answer = answered.get_future().get();  // it runs on the worker pool
  const std::int64_t peak = peak_mib();
  ASSERT_TRUE(answer) << answer.error().sentence();
  EXPECT_LE(count("SELECT MAX(length(CAST(content AS BLOB))) FROM candidates"),
            static_cast<std::int64_t>(ingest::kTextCap));
  EXPECT_GT(count("SELECT MAX(length(CAST(content AS BLOB))) FROM candidates"), 60 << 20);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 600) << "MiB at the peak";
}

}  // namespace
}  // namespace parimonde::desktop::commands
