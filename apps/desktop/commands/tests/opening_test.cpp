#include "apps/desktop/commands/opening.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "apps/desktop/commands/bookmarks.hpp"
#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/commands/tests/workspace_fixture.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "store/candidates.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

std::string json_quoted(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

// Two decisions; "cand-a" (with media "m-here", "m-gone") and "cand-b" in the first,
// "cand-x" in the second. The launcher only notes what it was given, or fails.
class Opening : public testing::WorkspaceFixture {
 protected:
  Opening() {
    add_decision("dec-2");
    add_candidate("dec-1", "cand-a");
    add_candidate("dec-1", "cand-b");
    add_candidate("dec-2", "cand-x");
    std::ofstream(tmp / "here.jpg") << "x";
    std::ofstream(tmp / "back.jpg") << "x";  // marked missing, though it is there again
    add_item("m-here", "cand-a", tmp / "here.jpg", false);
    add_item("m-gone", "cand-a", tmp / "back.jpg", true);
    add_item("m-b", "cand-b", tmp / "here.jpg", false);
    add_item("m-x", "cand-x", tmp / "here.jpg", false);
    fs::create_directories(tmp / "docs");
    std::ofstream(tmp / "docs/report.pdf") << "%PDF";
    add_block("b-1", tmp / "docs/report.pdf");
    add_block("b-2", tmp / "docs/replaced.pdf");
    fs::create_directories(tmp / "docs/replaced.pdf");
  }

  void add_item(const std::string& id, const std::string& candidate, const fs::path& path,
                bool missing) {
    run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, missing, "
        "created_at) VALUES (?1, ?2, ?3, 'IMAGE', 'PRIMARY', 0, ?4, 1)",
        id, candidate, path.string(), static_cast<std::int64_t>(missing));
  }
  void add_block(const std::string& id, const fs::path& document) {
    run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
        "line_end, text, read_at) VALUES (?1, 'dec-1', ?2, 0, 1, 1, 'words', 1)",
        id, document.string());
  }
  std::int64_t opens() { return count("SELECT COUNT(*) FROM pending_opens"); }

  // "ok <json>" or "refused <sentence>", through the router.
  std::string ask(std::string_view command, const std::string& arguments) {
    Table table;
    add_opening_commands(table, [this](const fs::path& p) -> support::Result<void, std::string> {
      if (fail) return std::unexpected(std::string("no viewer is installed"));
      launched.push_back(p);
      return {};
    });
    add_bookmark_commands(table);
    Router router(std::move(table), managed, events);
    std::optional<Reply> answer;
    EXPECT_TRUE(router.dispatch(command, json::parse(arguments)->take_root(),
                                [&](Reply r) { answer = std::move(r); }));
    return *answer ? "ok " + (*answer)->text : "refused " + answer->error().sentence();
  }
  std::string media(const char* decision, const char* candidate, const char* item) {
    return ask("open_externally",
               fmt::format(R"({{"decision":"{}","candidate":"{}","media":"{}"}})", decision,
                           candidate, item));
  }
  std::string document(const fs::path& path) {
    return ask("open_document_externally",
               R"({"decision":"dec-1","document":)" + json_quoted(path.string()) + "}");
  }

  bool fail = false;
  std::vector<fs::path> launched;
};

TEST_F(Opening, AMediaFileOfTheCandidateIsLaunchedAndRecorded) {
  EXPECT_EQ(media("dec-1", "cand-a", "m-here"), "ok null");
  EXPECT_EQ(launched, std::vector<fs::path>{tmp / "here.jpg"});
  EXPECT_EQ(opens(), 1);
}

TEST_F(Opening, MediaRefusalsLaunchNothingAndRecordNothing) {
  struct Case {
    const char *decision, *candidate, *item, *answer;
  };
  const Case cases[] = {
      {"dec-1", "cand-x", "m-x", "refused That file is not one of this comparison's."},
      {"dec-1", "cand-a", "m-b", "refused That file is not one of this candidate's."},
      {"dec-1", "cand-a", "m-gone",
       "refused That file is no longer where it was when it was imported, so there is nothing "
       "to open. The comparison keeps it and every answer about it; point Parimonde at the file "
       "again to bring it back."},
  };
  for (const Case& c : cases) EXPECT_EQ(media(c.decision, c.candidate, c.item), c.answer);
  fail = true;
  EXPECT_EQ(media("dec-1", "cand-a", "m-here"),
            "refused That file could not be opened with the application registered for it: no "
            "viewer is installed");
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(opens(), 0);
}

TEST_F(Opening, OnlyARecordedDocumentThatIsStillAFileIsLaunched) {
  EXPECT_EQ(document(tmp / "docs/report.pdf"), "ok null");
  const std::string not_source = "refused That file is not a source document in this comparison.";
  EXPECT_EQ(document(tmp / "docs/report.pdf/"), not_source);
  EXPECT_EQ(document(tmp / "docs/../docs/report.pdf"), not_source);
  EXPECT_EQ(document(tmp / "docs/replaced.pdf"),
            "refused That source document is no longer where it was when it was imported.");
  fail = true;
  EXPECT_EQ(document(tmp / "docs/report.pdf"),
            "refused That document could not be opened with the application registered for it: "
            "no viewer is installed");
  EXPECT_EQ(launched, std::vector<fs::path>{tmp / "docs/report.pdf"});
  EXPECT_EQ(opens(), 0);
}

TEST_F(Opening, FoldersAreReadableByTheirOwnPermissions) {
  fs::create_directories(tmp / "open");
  fs::create_directories(tmp / "shut");
  fs::permissions(tmp / "shut", fs::perms::none);
  const bool root = ::geteuid() == 0;  // permissions do not bind root
  const auto readable = [&](const fs::path& p) {
    return ask("folder_of_file_is_readable", R"({"path":)" + json_quoted(p.string()) + "}");
  };
  const auto remember = [&](const fs::path& p) {
    return ask("remember_folder", R"({"path":)" + json_quoted(p.string()) + "}");
  };
  EXPECT_EQ(readable(tmp / "open/sheet.csv"), "ok true");  // whether or not the file exists
  if (!root) {
    EXPECT_EQ(readable(tmp / "shut/sheet.csv"), "ok false");
  }
  EXPECT_EQ(readable("sheet.csv"), "ok false");
  EXPECT_EQ(readable(""), "ok false");
  EXPECT_EQ(readable("/"), "ok false");
  EXPECT_EQ(remember(tmp / "open"), "ok true");
  EXPECT_EQ(remember(tmp / "docs/report.pdf"), "ok false");
  EXPECT_EQ(remember(tmp / "nowhere"), "ok false");
  fs::permissions(tmp / "shut", fs::perms::owner_all);
}

}  // namespace
}  // namespace parimonde::desktop::commands
