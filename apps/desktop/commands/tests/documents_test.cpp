// "documents_read", "document_blocks" and "place_blocks" through the router: what the
// documents panel reads, and a placement as one undoable command of the log.
#include "apps/desktop/commands/documents.hpp"

#include <gtest/gtest.h>

#include <string>

#include "apps/desktop/commands/tests/routed.hpp"
#include "command/execute.hpp"

namespace parimonde::desktop::commands {
namespace {

using store::model::PlacedBy;

store::model::SourceBlock block(std::string id, std::uint64_t position, std::string text) {
  return {std::move(id),    "ignored",       position,    position * 2 + 1,
          position * 2 + 1, std::move(text), std::nullopt};
}

command::BlockPlacement held(std::string block, std::vector<command::Holder> holders) {
  return {std::move(block), std::move(holders)};
}

// Two decisions with their own candidates and documents, so each test can also show that one
// decision's data stays out of the other's answers. The readings go in through the command log,
// which is why the tests compare log counts with a starting figure and not with zero.
class DocumentCommands : public testing::Routed {
 protected:
  DocumentCommands() {
    add_decision("dec-1", "Houses");
    add_decision("dec-2", "Other");
    commit("dec-1", command::AddCandidate{kernel::CandidateId("c1"), "Halworth"});
    commit("dec-1", command::AddCandidate{kernel::CandidateId("c2"), "Bexmoor"});
    commit("dec-2", command::AddCandidate{kernel::CandidateId("c9"), "Elsewhere"});
    auto quoted = block("b-2", 1, "Bexmoor has a garden.");
    quoted.provenance = store::model::Provenance{"/docs/guide.pdf",
                                                 std::nullopt,
                                                 3,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 {"", "Bexmoor has a garden.", ""}};
    // The holders of b-3 are given as c2 then c1, the reverse of id order, so the order in the
    // answer can't simply be the order of recording.
    commit("dec-1", command::RecordReading{
                        "/docs/guide.pdf",
                        {block("b-1", 0, "Halworth is near."), quoted, block("b-3", 2, "Both.")},
                        {held("b-1", {{kernel::CandidateId("c1"), PlacedBy::Reader}}),
                         held("b-2", {{kernel::CandidateId("c2"), PlacedBy::User}}),
                         held("b-3", {{kernel::CandidateId("c2"), PlacedBy::Reader},
                                      {kernel::CandidateId("c1"), PlacedBy::User}})}});
    // Recorded after guide.pdf but expected before it in the list, because "a" sorts ahead of "g".
    commit("dec-1", command::RecordReading{"/docs/a notes.md", {block("n-1", 0, "Note.")}, {}});
    commit("dec-2", command::RecordReading{"/docs/zz.md", {block("z-1", 0, "Away.")}, {}});
  }

  // Writes straight to the log without the router. The lock is dropped on return, so a routed call
  // may follow at once. A failed assertion leaves only this helper, and the test goes on with the
  // failure recorded.
  void commit(const char* decision, command::Command c) {
    auto lock = state->store->lock();
    auto ok = command::commit(**lock, decision, std::move(c));
    ASSERT_TRUE(ok) << ok.error().message();
  }
  std::int64_t count(const std::string& sql) {
    auto lock = state->store->lock();
    return (*lock)->connection().query_int64(sql).value();
  }
  // Cuts one block's owners array out of the answer as text. The key with its colon is 9
  // characters, so the slice starts at the opening bracket, and the length takes in the closing
  // one. The first "]}" after the key ends the array, since a holder contains no array of its own;
  // for an empty list the result is "[]".
  std::string owners(const std::string& id) {
    const std::string blocks =
        call("document_blocks", R"({"decision":"dec-1","document":"/docs/guide.pdf"})");
    const auto at = blocks.find("\"id\":\"" + id + "\"");
    const auto from = blocks.find("\"owners\":", at);
    return blocks.substr(from + 9, blocks.find("]}", from) - from - 8);
  }
};

// A decision the store doesn't know has an empty list here and is not refused, unlike in
// "decision_view".
TEST_F(DocumentCommands, DocumentsReadAreTheDecisionsOwnInByteOrder) {
  EXPECT_EQ(call("documents_read", R"({"decision":"dec-1"})"),
            R"(ok ["/docs/a notes.md","/docs/guide.pdf"])");
  EXPECT_EQ(call("documents_read", R"({"decision":"dec-2"})"), R"(ok ["/docs/zz.md"])");
  EXPECT_EQ(call("documents_read", R"({"decision":"dec-none"})"), "ok []");
  EXPECT_EQ(call("documents_read", "{}"),
            "refused invalid args `decision` for command `documents_read`: command "
            "documents_read missing required key decision");
}

// The whole answer is pinned, so a change to a key, its order or a null shows up here. Absent
// provenance is written as null and a block nobody holds has an empty owners list; neither key is
// dropped.
TEST_F(DocumentCommands, DocumentBlocksByPositionWithTheirHoldersInIdOrder) {
  EXPECT_EQ(
      call("document_blocks", R"({"decision":"dec-1","document":"/docs/guide.pdf"})"),
      R"(ok [{"id":"b-1","document":"/docs/guide.pdf","position":0,"line_start":1,"line_end":1,)"
      R"("text":"Halworth is near.","provenance":null,)"
      R"("owners":[{"candidate":"c1","placed_by":"READER"}]},)"
      R"({"id":"b-2","document":"/docs/guide.pdf","position":1,"line_start":3,"line_end":3,)"
      R"("text":"Bexmoor has a garden.","provenance":{"document":"/docs/guide.pdf",)"
      R"("sheet":null,"page":3,"rect":null,"picture":null,"confidence":null,"before":"",)"
      R"("quote":"Bexmoor has a garden.","after":""},)"
      R"("owners":[{"candidate":"c2","placed_by":"USER"}]},)"
      R"({"id":"b-3","document":"/docs/guide.pdf","position":2,"line_start":5,"line_end":5,)"
      R"("text":"Both.","provenance":null,"owners":[{"candidate":"c1","placed_by":"USER"},)"
      R"({"candidate":"c2","placed_by":"READER"}]}])");
  EXPECT_EQ(call("document_blocks", R"({"decision":"dec-1","document":"/docs/a notes.md"})"),
            R"(ok [{"id":"n-1","document":"/docs/a notes.md","position":0,"line_start":1,)"
            R"("line_end":1,"text":"Note.","provenance":null,"owners":[]}])");
  // Another decision's document is not this decision's to show.
  EXPECT_EQ(call("document_blocks", R"({"decision":"dec-1","document":"/docs/zz.md"})"), "ok []");
}

// The list sent for a block replaces its holders and is not added to them: c1 is gone once c2 is
// placed. Each placement adds one entry to the log, and each undo takes back exactly one, so b-1
// goes from c1 to c2 to nobody and then back the same way.
TEST_F(DocumentCommands, APlacementIsOneUndoableCommandAnsweringTheView) {
  const auto logged = count("SELECT COUNT(*) FROM command_log");
  const std::string view = call(
      "place_blocks",
      R"({"decision":"dec-1","placements":[{"block":"b-1","held_by":[{"candidate":"c2","placed_by":"USER"}]}]})");
  EXPECT_TRUE(view.starts_with(R"(ok {"name":"Houses",)")) << view;
  EXPECT_EQ(owners("b-1"), R"([{"candidate":"c2","placed_by":"USER"}])");
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), logged + 1);

  // Letting go of the last holder leaves the block unclaimed, not gone.
  call("place_blocks", R"({"decision":"dec-1","placements":[{"block":"b-1","held_by":[]}]})");
  EXPECT_EQ(owners("b-1"), "[]");
  // The row is counted directly because an empty owners list alone would not prove that the block
  // is still stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_blocks WHERE id = 'b-1'"), 1);

  EXPECT_TRUE(call("undo_last", R"({"decision":"dec-1"})").starts_with(R"(ok {"name":"Houses",)"));
  EXPECT_EQ(owners("b-1"), R"([{"candidate":"c2","placed_by":"USER"}])");
  EXPECT_TRUE(call("undo_last", R"({"decision":"dec-1"})").starts_with(R"(ok {"name":"Houses",)"));
  // The first holder comes back with its READER mark, so undo restores who placed the block as
  // well as which candidate holds it.
  EXPECT_EQ(owners("b-1"), R"([{"candidate":"c1","placed_by":"READER"}])");
}

// The refusals arise at different depths: a bad "placed_by" or a missing "held_by" stops at the
// arguments, while an empty list and a candidate of another decision get as far as the command.
// None of them may leave a trace in the log.
TEST_F(DocumentCommands, RefusalsComeFromTheCommandLogAndLeaveNothing) {
  const auto logged = count("SELECT COUNT(*) FROM command_log");
  const struct {
    const char* placements;
    const char* answer;
  } cases[] = {
      // An empty list is no shortcut past the log: the log's own check refuses it.
      {"[]", "refused nothing was moved"},
      {R"([{"block":"b-1","held_by":[{"candidate":"c9","placed_by":"USER"}]}])",
       "refused candidate c9 not found"},
      {R"([{"block":"b-1","held_by":[{"candidate":"c2","placed_by":"SOMEONE"}]}])",
       "refused invalid args `placements` for command `place_blocks`: "},
      {R"([{"block":"b-1"}])", "refused invalid args `placements` for command `place_blocks`: "},
  };
  for (const auto& c : cases) {
    const std::string answer = call(
        "place_blocks", std::string(R"({"decision":"dec-1","placements":)") + c.placements + "}");
    // Only the start is compared, because the argument refusals go on with a detail that is not
    // pinned here.
    EXPECT_TRUE(answer.starts_with(c.answer)) << c.placements << " → " << answer;
    EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), logged) << c.placements;
  }
  // Even the case with a known candidate, c2, has left b-1 with its first holder.
  EXPECT_EQ(owners("b-1"), R"([{"candidate":"c1","placed_by":"READER"}])");
  EXPECT_EQ(call("place_blocks", R"({"decision":"dec-1"})"),
            "refused invalid args `placements` for command `place_blocks`: command "
            "place_blocks missing required key placements");
}

// The empty placement list would be refused as "nothing was moved" on a healthy store. Here the
// poison must be reported instead, which shows that the lock is taken before the list is judged.
TEST_F(DocumentCommands, APoisonedStoreRefusesAllThree) {
  {
    // Poisoned inside its own scope, so the lock is free again when the three commands ask for it.
    auto lock = state->store->lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  for (const auto& [name, args] : {
           std::pair{"documents_read", R"({"decision":"dec-1"})"},
           std::pair{"document_blocks", R"({"decision":"dec-1","document":"/docs/guide.pdf"})"},
           std::pair{"place_blocks", R"({"decision":"dec-1","placements":[]})"},
       })
    EXPECT_EQ(call(name, args), "refused poisoned lock: another task failed inside") << name;
}

}  // namespace
}  // namespace parimonde::desktop::commands
