// "import_structured_file" through the router on a workspace on disk.
#include "apps/desktop/commands/structured_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/desktop/commands/tests/routed.hpp"
#include "store/tests/fixture.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

class StructuredImportCommand : public testing::Routed {
 protected:
  // The base constructor has already opened the store and inserted the workspace row that the
  // decision refers to. `folder` is initialised before this body runs, so it can be created here.
  StructuredImportCommand() {
    add_decision("dec-1", "Houses");
    fs::create_directories(folder);
  }
  // Holds the store's lock for one query and releases it on return, so that the next command can
  // take it.
  std::string text(const std::string& sql) {
    auto lock = state->store->lock();
    return store::testing::text_of((*lock)->connection(), sql);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // command reads it. Binary mode keeps the line ends as given.
  void write(const std::string& name, std::string_view bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // Hides the base `call` and fills in the decision. `args` is a copy, so a test can pass the same
  // object again.
  std::string call(const std::string& name, json::Value args) {
    args["decision"] = "dec-1";
    return Routed::call(name, json::write(args));
  }
  std::string import(const std::string& table, bool related = false) {
    json::Value args = json::Value::object();
    args["path"] = (folder / table).string();
    args["nameField"] = "Name";
    // Left out when false rather than sent as false, so the plain case also covers an absent key.
    if (related) args["relatedFiles"] = true;
    return call("import_structured_file", std::move(args));
  }
  // Each candidate of the view an answer carries, by title: "title: file ROLE, ...".
  static std::vector<std::string> candidates_of(const std::string& answer) {
    // An answer that is not a view comes back whole as the single element, so a failed comparison
    // prints the refusal or the JSON itself.
    if (!answer.starts_with("ok ")) return {answer};
    auto parsed = json::parse(answer.substr(3));
    if (!parsed || !parsed->root().is_object() || !parsed->root().contains("candidates"))
      return {answer};
    std::vector<std::string> out;
    for (const auto& c : parsed->root()["candidates"]) {
      // Media keep the order of the answer and are not sorted, so the expected strings also check
      // that the primary item comes first.
      std::vector<std::string> media;
      for (const auto& m : c["media"])
        media.push_back(fs::path(m["path"].get<std::string>()).filename().string() + " " +
                        m["role"].get<std::string>());
      out.push_back(fmt::format("{}: {}", c["title"].get<std::string>(), fmt::join(media, ", ")));
    }
    std::sort(out.begin(), out.end());  // the view lists them by id, which is random
    return out;
  }

  fs::path folder = tmp.path() / "houses";
};

// The text and PDF files also begin with a record's name but are not listed as media. The picture
// becomes PRIMARY although the video's name sorts before it.
TEST_F(StructuredImportCommand, RecordsBecomeCandidatesWithTheFilesTheirNamesOwn) {
  write("homes.csv", "Name,Price\nLake House,740\nMill,\"1,200\"\n");
  write("lake house 1.mp4", "not really a video");
  write("lake house 2.jpg", "not really a picture");
  write("lake house notes.txt", "A note on the lake house.");
  write("mill.pdf", "not really a document");
  write("room.jpg", "owned by no one");

  // Without related files nothing beside the table is looked at.
  EXPECT_EQ(candidates_of(import("homes.csv")),
            (std::vector<std::string>{"Lake House: ", "Mill: "}));
  // Removes the first import's candidates, so the lookups by title below find one row each.
  run("DELETE FROM candidates");

  const std::string answer = import("homes.csv", true);
  EXPECT_EQ(candidates_of(answer),
            (std::vector<std::string>{
                "Lake House: lake house 2.jpg PRIMARY, lake house 1.mp4 DETAIL", "Mill: "}));

  // The record's own text, its block from the table, its other fields as extracted values.
  const std::string lake = "(SELECT id FROM candidates WHERE title = 'Lake House')";
  EXPECT_EQ(text("SELECT content FROM candidates WHERE title = 'Lake House'"), "Lake House,740");
  EXPECT_EQ(text("SELECT text || ' ' || b.document FROM document_blocks b JOIN block_owners o ON "
                 "o.block_id = b.id WHERE o.candidate_id = " +
                 lake),
            "Lake House,740 " + (folder / "homes.csv").string());
  EXPECT_EQ(text("SELECT key || ' ' || value_json || ' ' || source || ' ' || review_state FROM "
                 "attribute_values WHERE candidate_id = " +
                 lake),
            R"(Price {"type":"text","value":"740"} EXTRACTED CONFIRMED)");
  // The quotes around the CSV field are gone and its comma is kept. The value stays text and is
  // not turned into the number 1200.
  EXPECT_EQ(text("SELECT value_json FROM attribute_values WHERE candidate_id = (SELECT id FROM "
                 "candidates WHERE title = 'Mill')"),
            R"({"type":"text","value":"1,200"})");
}

// Three separate causes: one record where two are needed, an extension that is not accepted
// although the bytes equal those of `two.csv`, and a name field that the header lacks.
TEST_F(StructuredImportCommand, RefusalsWriteNothing) {
  write("one.csv", "Name,Price\nLake House,740\n");
  write("two.csv", "Name,Price\nLake House,740\nMill,2\n");
  write("two.txt", "Name,Price\nLake House,740\nMill,2\n");
  EXPECT_EQ(import("one.csv"), "refused A comparison needs at least two named records.");
  EXPECT_EQ(import("two.txt"), "refused Choose a .csv or .json file.");
  json::Value args = json::Value::object();
  args["path"] = (folder / "two.csv").string();
  args["nameField"] = "Nobody";
  EXPECT_TRUE(call("import_structured_file", args).starts_with("refused "));
  // Joins the counts of candidates, logged commands and document blocks into one string, so a
  // single comparison shows that none of the refusals left a row behind.
  EXPECT_EQ(text("SELECT COUNT(*) || ' ' || (SELECT COUNT(*) FROM command_log) || ' ' || "
                 "(SELECT COUNT(*) FROM document_blocks) FROM candidates"),
            "0 0 0");
}

TEST_F(StructuredImportCommand, EachImportIsNewAndUndoneWhole) {
  write("homes.json", R"([{"Name":"Lake House","Beds":3},{"Name":"Mill","Beds":2}])");
  write("mill.jpg", "picture");
  ASSERT_EQ(candidates_of(import("homes.json", true)).size(), 2u);
  // Keeps the first import's ids as a comma-separated list. The query further down puts commas
  // around both the list and each id, so an id matches only as a whole and not as part of a longer
  // one.
  const std::string first = text("SELECT group_concat(id) FROM (SELECT id FROM candidates)");
  EXPECT_EQ(candidates_of(import("homes.json", true)),
            (std::vector<std::string>{"Lake House: ", "Lake House: ", "Mill: mill.jpg PRIMARY",
                                      "Mill: mill.jpg PRIMARY"}));
  EXPECT_EQ(text("SELECT COUNT(*) || '' FROM candidates WHERE instr(',' || '" + first +
                 "' || ',', ',' || id || ',') = 0"),
            "2");  // two new ids

  // Each undo takes back one import, not one candidate: four candidates become two, then none. The
  // media rows go with them.
  json::Value args = json::Value::object();
  EXPECT_EQ(candidates_of(call("undo_last", args)),
            (std::vector<std::string>{"Lake House: ", "Mill: mill.jpg PRIMARY"}));
  // An empty list means the answer was a view without candidates; a refusal would have come back
  // as one element.
  EXPECT_EQ(candidates_of(call("undo_last", args)), std::vector<std::string>{});
  EXPECT_EQ(text("SELECT COUNT(*) || ' ' || (SELECT COUNT(*) FROM media_items) FROM candidates"),
            "0 0");
}

}  // namespace
}  // namespace parimonde::desktop::commands
