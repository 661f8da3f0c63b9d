// The export rows through the router: both renders answer where the file waits and report
// their stages as "export_progress"; the waiting file is committed or discarded; the
// history is written straight to its path.
#include "apps/desktop/commands/exports.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "apps/desktop/commands/tests/routed.hpp"
#include "apps/desktop/core/previews.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;

// Keeps each event as its name, a space and its payload, in the order sent. Appending is guarded
// by the mutex, but the tests read the list without it, so they must do so only after the command
// has answered.
class Recorded final : public Events {
 public:
  bool emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    sent.push_back(std::string(event) + " " + payload);
    return true;
  }
  std::vector<std::string> sent;

 private:
  std::mutex mutex_;
};

// The router here holds the export commands alone. PDF rendering is replaced by a function that
// writes a bare header and reports success, so no real renderer is needed.
class Exports : public testing::Routed {
 protected:
  Exports() {
    // Keeps the previews folder inside the test's own temporary folder.
    previews::set_folder(tmp.path() / "cache");
    managed.named = std::make_shared<Named>(std::nullopt, Instance{"Ada", "id-1"});
    Table table;
    add_export_commands(table, [](std::string_view, const fs::path& pdf) {
      std::ofstream(pdf) << "%PDF-1.7\n";
      return support::Result<void, std::string>();
    });
    router = std::make_unique<Router>(std::move(table), managed, recorded);
    add_decision("dec-1", "Garden: chairs");
  }
  // Skips the leading "ok " and reads the waiting file's path. A refusal, cut the same way, is not
  // JSON and fails the expectation with the answer printed.
  std::string temp_of(const std::string& answer) {
    auto doc = support::json::parse(answer.substr(3));
    EXPECT_TRUE(doc) << answer;
    return doc ? doc->root().at("temp").get<std::string>() : "";
  }
  Recorded recorded;
};

// The waiting file's path can't be known beforehand, so it is read from the answer and then put
// back into the expected text.
TEST_F(Exports, ADocumentIsRenderedThenCommittedOnce) {
  const std::string answer =
      call("render_document", R"({"decision":"dec-1","format":"csv","generated":"2026-12-27"})");
  const std::string temp = temp_of(answer);
  EXPECT_EQ(answer, "ok {\"temp\":\"" + temp +
                        "\",\"suggested\":\"Garden: chairs.csv\",\"count\":1,\"expected\":1}");
  // The first two stages report 0 of 0, and only the last carries the real count, 1 of 1.
  EXPECT_EQ(recorded.sent,
            (std::vector<std::string>{R"(export_progress {"stage":"reading","done":0,"total":0})",
                                      R"(export_progress {"stage":"composing","done":0,"total":0})",
                                      R"(export_progress {"stage":"done","done":1,"total":1})"}));
  const std::string out = (tmp.path() / "chairs.csv").string();
  EXPECT_EQ(call("commit_export", R"({"temp":")" + temp + R"(","destination":")" + out + R"("})"),
            R"(ok {"path":")" + out + R"(","count":1})");
  // The first commit used up the waiting file, so the same path no longer counts as one, though
  // the exported copy remains.
  EXPECT_EQ(call("commit_export", R"({"temp":")" + temp + R"(","destination":")" + out + R"("})"),
            "refused that is not a waiting export");
  EXPECT_TRUE(fs::exists(out));
  // Discarding a path that is not a waiting export answers as usual but deletes nothing, so a
  // finished export can't be lost this way.
  EXPECT_EQ(call("discard_export", R"({"temp":")" + out + R"("})"), "ok null");
  EXPECT_TRUE(fs::exists(out));
}

// Neither call sends "generated", and the second still reaches the decision lookup, so that key is
// optional. An unknown format is refused earlier, while the arguments are read.
TEST_F(Exports, ArgumentsAreReadByTheTable) {
  EXPECT_EQ(call("render_document", R"({"decision":"dec-1","format":"docx"})"),
            "refused invalid args `format` for command `render_document`: unknown variant "
            "`docx`, expected one of `markdown`, `csv`, `pdf`");
  EXPECT_EQ(call("render_document", R"({"decision":"dec-9","format":"pdf"})"),
            "refused decision dec-9 not found");
}

// With no originals to pack, the render still yields a zip, with 0 found of 0 expected, and does
// not refuse.
TEST_F(Exports, TheOriginalsAndTheHistory) {
  const std::string answer = call("render_originals", R"({"decision":"dec-1","limit":null})");
  const std::string temp = temp_of(answer);
  EXPECT_EQ(answer,
            "ok {\"temp\":\"" + temp +
                "\",\"suggested\":\"Garden: chairs originals.zip\",\"count\":0,\"expected\":0}");
  EXPECT_EQ(fs::path(temp).extension(), ".zip");
  EXPECT_EQ(call("discard_export", R"({"temp":")" + temp + R"("})"), "ok null");
  // Here the path is a waiting export, so the discard does remove the file.
  EXPECT_FALSE(fs::exists(temp));
  const std::string path = (tmp.path() / "h.csv").string();
  // The history has no waiting step: the path given is the path answered, and an empty history
  // counts 0 rows without being an error.
  EXPECT_EQ(call("export_history", R"({"decision":"dec-1","path":")" + path + R"("})"),
            R"(ok {"path":")" + path + R"(","count":0})");
}

}  // namespace
}  // namespace parimonde::desktop::commands
