// The stored form: every kind reads back from its written text and writes the same bytes,
// the reader's tolerance, and what it refuses with which sentence.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "command/command.hpp"

namespace parimonde::command {
namespace {

// Checks Command::from_json and to_json against literal texts, with no database involved. The
// texts in fixtures() feed the round trip and the reordering test, while the tables further down
// hold inputs that differ from the written form or cannot be read. Parsing goes through read()
// where it must succeed and through refusal() where it must fail, so a test body only compares
// results. The round trip also compares the kinds it met with kOps, so a new operation needs a
// text in fixtures() before that test passes.
constexpr const char* kNote =
    R"({"id":"note-1","subject":{"kind":"comparison","left":"cand-a","right":"cand-b",)"
    R"("criterion_version":1},"locus":{"kind":"whole_comparison"},"note":"louder",)"
    R"("author":"","supersedes":null,"created":1700000000000})";

// One written text per kind, as the writer puts it.
std::vector<std::string> fixtures() {
  // A std::string, because the entries below join it to literals with +, which two plain character
  // pointers do not allow.
  const std::string note = kNote;
  // These must be the writer's exact bytes: its order of members, nulls written out, no spaces,
  // and a composition's keys already sorted. Neighbouring literals with no comma between them form
  // one text, so a dropped comma would merge two entries. Some values are there for their edge
  // cases: the control character stays escaped while the slash and é do not, a key listed twice is
  // kept twice, and a content of null stays distinct from a content object whose value is null.
  return {
      R"({"op":"add_candidate","candidate":"cand-a","title":" Carver Oak "})",
      R"({"op":"remove_candidate","candidate":"cand-a"})",
      R"({"op":"update_candidate","candidate":"cand-a","title":"Oak","subtitle":null,)"
      R"("notes":"","content":"line\nnext \"quoted\" \u001f / é"})",
      R"({"op":"set_status","candidate":"cand-a","status":"CONSIDERING"})",
      R"({"op":"set_card_keys","keys":["price","size"]})",
      R"({"op":"set_dimensions","names":[]})",
      R"({"op":"record_reading","document":"notes.md","blocks":[{"id":"blk-1",)"
      R"("document":"notes.md","position":0,"line_start":1,"line_end":2,"text":"Oak is solid",)"
      R"("provenance":null}],"placements":[{"block":"blk-1","held_by":[{"candidate":"cand-a",)"
      R"("placed_by":"READER"},{"candidate":"cand-b","placed_by":"USER"}]}]})",
      R"({"op":"forget_reading","document":"notes.md"})",
      R"({"op":"place_blocks","placements":[{"block":"blk-1","held_by":[]}]})",
      R"({"op":"set_review_state_each","candidate":"cand-a","states":[["price","CONFIRMED"],)"
      R"(["price","CORRECTED"]]})",
      R"({"op":"add_interpreted","candidates":[{"candidate":"cand-c","title":"Elm","content":"",)"
      R"("attributes":[{"key":"price","value":"€ 12","source_ref":"p. 2","provenance":)"
      R"({"document":"a.pdf","sheet":null,"page":2,"rect":null,"picture":null,"confidence":null,)"
      R"("before":"","quote":"€ 12","after":""},"proposed":true}],"media":[{"path":"/tmp/elm.jpg",)"
      R"("kind":"IMAGE"}]}]})",
      R"({"op":"import","created":[{"candidate":"cand-d","title":"Ash","subtitle":null,)"
      R"("content":"x","readings":[{"document":"ash.md","blocks":[],"placements":[]}],"media":)"
      R"([{"media":"media-d-0","path":"/p/ash.png","kind":"IMAGE","role":"PRIMARY",)"
      R"("checksum":null}],"attributes":[["size",{"value":{"type":"number","value":3.5},)"
      R"("source":"IMPORTED","source_ref":null,"provenance":null,"confidence":null,)"
      R"("review_state":"UNREVIEWED","user_override":null}]]}],"refreshed":[{"candidate":)"
      R"("cand-a","content":{"value":null},"readings":[],"attach":[],"detach":["media-a-1"],)"
      R"("checksums":[["media-a-0","abc"],["media-a-2",null]],"roles":[["media-a-0","DETAIL"]],)"
      R"("attributes":[["size",null]]}]})",
      R"({"op":"unimport","removed":["cand-d"],"restored":[{"candidate":"cand-a",)"
      R"("content":null,"readings":[],"attach":[],"detach":[],"checksums":[],"roles":[],)"
      R"("attributes":[]}],"readings":["ash.md"],"earlier_readings":[]})",
      R"({"op":"remove_candidates","candidates":["cand-a","cand-b"]})",
      R"({"op":"set_archived_each","states":[["cand-a",true],["cand-a",false]]})",
      R"({"op":"set_archived","candidate":"cand-a","archived":true})",
      R"({"op":"set_attribute","candidate":"cand-a","key":"price","value":{"value":{"type":)"
      R"("text","value":"cheap"},"source":"EXTRACTED","source_ref":"row 3","provenance":null,)"
      R"("confidence":0.25,"review_state":"CORRECTED","user_override":{"type":"text","value":)"
      R"("dear"}}})",
      R"({"op":"override_attribute","candidate":"cand-a","key":"price","value":{"type":"text",)"
      R"("value":"12 €"}})",
      R"({"op":"remove_attribute","candidate":"cand-a","key":"price"})",
      R"({"op":"set_review_state","candidate":"cand-a","key":"price","state":"UNREVIEWED"})",
      R"({"op":"record_preference","event":"ev-1","left":"cand-a","right":"cand-b","outcome":)"
      R"({"kind":"preferred","candidate":"cand-b"},"source":"AI_ACCEPTED","blind":true,)"
      R"("judged_by":{"judge":"Ana","criterion_version":2,"slice":["TEXT"]}})",
      R"({"op":"set_goal","goal":{"goal":"shortlist","k":3}})",
      R"({"op":"set_requirements","requirements":[{"id":"r1","key":"price","rule":"under 20",)"
      R"("marks":[["cand-a","PASSES"]],"test":{"op":"UNDER","amount":20.5,"unit":"MONEY",)"
      R"("currency":"EUR"}}]})",
      R"({"op":"set_pairing","pairing":["by_name","by_index"]})",
      R"({"op":"set_composition","composition":{"policy":"veto","sense":"TEXT"}})",
      R"({"op":"archive_decision","archived":true})",
      R"({"op":"rename_decision","name":"  Chairs  "})",
      R"({"op":"set_criterion","criterion":null})",
      R"({"op":"retire_event","event":"ev-1","reason":"UNDONE"})",
      R"({"op":"reinstate_event","event":"ev-1"})",
      R"({"op":"annotate","annotation":)" + note + "}",
      R"({"op":"unannotate","annotation":"note-1"})",
      R"({"op":"clear_annotation","head":"note-2"})",
      R"({"op":"restore_annotation","annotations":[)" + note +
          R"(,{"id":"note-2","subject":{"kind":"media","candidate":"cand-a","media":"m-1"},)"
          R"("locus":{"kind":"time_range","start":0.5,"end":1.25},"note":"","author":"",)"
          R"("supersedes":"note-1","created":1700000000001}]})",
      R"({"op":"note_blind","on":false})",
  };
}

Command read(std::string_view text) {
  auto command = Command::from_json(text);
  EXPECT_TRUE(command) << text << "\n" << command.error().message();
  // After a recorded failure the caller still needs a Command to compare, so it gets a default
  // NoteBlind.
  return command ? std::move(*command) : Command(NoteBlind{});
}

// Returns the whole message, prefix included, and checks on the way that the failure is of kind
// Corrupt, so the tests that use it need not.
std::string refusal(std::string_view text) {
  auto command = Command::from_json(text);
  EXPECT_FALSE(command) << text;
  // A command that did read has no error to ask for; the empty string then fails the caller's
  // comparison too.
  if (command) return {};
  EXPECT_EQ(command.error().kind(), store::StoreError::Kind::Corrupt);
  return command.error().message();
}

// Starting from text and ending in text catches a member that the reader drops or the writer
// forgets, which comparing two commands could miss.
TEST(StoredForm, EveryKindWritesBackTheBytesItWasReadFrom) {
  // The set keeps the views returned by op() after each command is gone, so op() has to return
  // text that outlives the command.
  std::set<std::string_view> seen;
  for (const auto& text : fixtures()) {
    const Command command = read(text);
    EXPECT_EQ(command.to_json(), text);
    // Once the bytes agree this reads the same text a second time, so it tests that equal content
    // compares equal.
    EXPECT_EQ(read(command.to_json()), command);
    seen.insert(command.op());
  }
  // Equality works both ways: an operation in kOps without a text fails, and so does a text whose
  // operation is not in kOps. Several texts for one kind would count once.
  EXPECT_EQ(seen, std::set<std::string_view>(kOps.begin(), kOps.end()));
}

// With "op" last, the reader meets the fields before it knows which kind they belong to, so it
// cannot depend on the order of the members.
TEST(StoredForm, OpMayStandLastAndTokensMayBeSpaced) {
  for (const auto& text : fixtures()) {
    // The first comma is the one right after the operation, because "op" stands first and its
    // value holds no comma. For {"op":"note_blind","on":false} it is at index 18 of 30 characters:
    // the 10 characters from index 19 are the remaining member without the closing brace, and the
    // 17 from index 1 are the "op" member.
    const auto comma = text.find(',');
    if (comma == std::string::npos) continue;
    // {"op":"x",REST} becomes {REST,"op":"x"}.
    const std::string op_last = "{" + text.substr(comma + 1, text.size() - comma - 2) + "," +
                                text.substr(1, comma - 1) + "}";
    // Commands are compared and not texts, since the moved "op" would be written first again.
    EXPECT_EQ(read(op_last), read(text)) << op_last;
  }
  // Covers the four whitespace characters JSON allows, before, between and after the tokens.
  EXPECT_EQ(read(" \t\r\n{ \"on\" :\n true ,\r\n\"op\": \"note_blind\" }\n"),
            read(R"({"op":"note_blind","on":true})"));
}

// What the reader fills in becomes visible by writing the command out again, where nullables and
// lists appear in full.
TEST(StoredForm, MissingNullablesReadAsNullAndUnknownMembersAreDropped) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An absent nullable comes back as null and an absent list as []. Depth matters for a refreshed
  // candidate's content: {} reads as an object whose value is null, while leaving content out, as
  // the restored candidate does, gives plain null. Not every member may be missing; the next test
  // has "on" and "held_by" refused for that.
  const Case cases[] = {
      {R"({"op":"record_preference","event":"ev-1","left":"a","right":"b","outcome":)"
       R"({"kind":"tie"},"source":"USER","blind":false})",
       R"({"op":"record_preference","event":"ev-1","left":"a","right":"b","outcome":)"
       R"({"kind":"tie"},"source":"USER","blind":false,"judged_by":null})"},
      {R"({"op":"set_criterion","extra":{"deep":[1,2]}})",
       R"({"op":"set_criterion","criterion":null})"},
      {R"({"op":"set_composition"})", R"({"op":"set_composition","composition":null})"},
      {R"({"op":"unimport","removed":[],"restored":[{"candidate":"c"}]})",
       R"({"op":"unimport","removed":[],"restored":[{"candidate":"c","content":null,"readings":[],)"
       R"("attach":[],"detach":[],"checksums":[],"roles":[],"attributes":[]}],"readings":[],)"
       R"("earlier_readings":[]})"},
      {R"({"op":"import","created":[{"candidate":"c","title":"t","media":[],"attributes":[]}],)"
       R"("refreshed":[{"candidate":"d","content":{}}]})",
       R"({"op":"import","created":[{"candidate":"c","title":"t","subtitle":null,"content":null,)"
       R"("readings":[],"media":[],"attributes":[]}],"refreshed":[{"candidate":"d","content":)"
       R"({"value":null},"readings":[],"attach":[],"detach":[],"checksums":[],"roles":[],)"
       R"("attributes":[]}]})"},
      // A composition's objects are kept in ascending order of key, at every depth.
      {R"({"op":"set_composition","composition":{"z":1,"a":{"y":[{"q":1,"b":2}],"b":3}}})",
       R"({"op":"set_composition","composition":{"a":{"b":3,"y":[{"b":2,"q":1}]},"z":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.in).to_json(), c.out) << c.in;
}

TEST(StoredForm, UnreadableTextsAreRefusedWithTheReadersDescription) {
  // The expected list of names is built from kOps, in its order, so adding an operation changes
  // the expected sentence with it.
  std::string every_op;
  for (const auto op : kOps)
    every_op += std::string(every_op.empty() ? "" : ", ") + "`" + std::string(op) + "`";
  struct Case {
    std::string text;
    std::string sentence;
  };
  // Kept out of the table and put in front of each sentence by the loop.
  const std::string prefix = "stored data could not be read: ";
  // Columns count from 1 and point at the last character the reader had taken. In
  // {"op":"Set_goal"} the name's closing quote is the 16th character, and in the doubled object
  // the second opening brace is the 30th. Empty input has taken nothing, hence column 0. Names
  // must match exactly, so a capital letter or a hyphen is enough for a refusal. For lists, null
  // is not the same as absent: "readings" set to null is refused here, though the test above
  // leaves it out.
  const Case cases[] = {
      // Faults of the text and of its "op" carry a position.
      {R"({"op":"Set_goal"})",
       "unknown variant `Set_goal`, expected one of " + every_op + " at line 1 column 16"},
      {R"({"op":"set-goal"})",
       "unknown variant `set-goal`, expected one of " + every_op + " at line 1 column 16"},
      {R"({"op":"note_blind","op":"note_blind","on":true})",
       "duplicate field `op` at line 1 column 23"},
      {R"({"op":"note_blind","on":true}{"op":"note_blind","on":true})",
       "trailing characters at line 1 column 30"},
      {"null", "invalid type: null, expected internally tagged enum Command at line 1 column 4"},
      {"42",
       "invalid type: integer `42`, expected internally tagged enum Command at line 1 column 2"},
      {R"(["op"])",
       "invalid type: sequence, expected internally tagged enum Command at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"on":true})", "missing field `op` at line 1 column 11"},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 7"},
      {"{\"op\":\"note_blind\",\n\"on\":tru}", "expected ident at line 2 column 9"},
      // Faults of the fields carry none.
      {R"({"op":"note_blind"})", "missing field `on`"},
      {R"({"op":"note_blind","on":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"set_card_keys","keys":null})", "invalid type: null, expected a sequence"},
      {R"({"op":"unimport","removed":[],"restored":[],"readings":null})",
       "invalid type: null, expected a sequence"},
      {R"({"op":"set_status","candidate":"c","status":"inbox"})",
       "unknown variant `inbox`, expected `INBOX` or `CONSIDERING`"},
      {R"({"op":"place_blocks","placements":[{"block":"b"}]})", "missing field `held_by`"},
      {R"({"op":"set_archived_each","states":[["c",true,1]]})",
       "invalid length 3, expected a tuple of size 2"},
      {R"({"op":"record_preference","event":"e","left":"a","right":"b","outcome":{"kind":"tie"},"source":"USER","blind":false,"judged_by":7})",
       "invalid type: integer `7`, expected struct Attribution"},
  };
  // The whole sentence is compared, so a change of wording or of a reported position shows up
  // here.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), prefix + c.sentence) << c.text;
}

// The other tests obtain their commands from from_json. Here nothing was read beforehand, so
// to_json has to produce the text from the fields alone.
TEST(StoredForm, ACommandBuiltInMemoryHasItsStoredText) {
  const Command goal = SetGoal{kernel::RankingGoal::shortlist(3)};
  EXPECT_EQ(goal.to_json(), R"({"op":"set_goal","goal":{"goal":"shortlist","k":3}})");
  const Command blind = NoteBlind{false};
  EXPECT_EQ(blind.to_json(), R"({"op":"note_blind","on":false})");
}

}  // namespace
}  // namespace parimonde::command
