// Subjects: the candidates each kind names, in its fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/command.hpp"

namespace parimonde::command {
namespace {

// A text that does not parse fails the test here but still gives an empty list, so the caller's
// loop goes on to its other cases. The check matters most for the kinds expected to name nobody,
// where an empty list alone would pass.
std::vector<std::string> subjects_of(std::string_view text) {
  auto command = Command::from_json(text);
  EXPECT_TRUE(command) << text << "\n" << command.error().message();
  std::vector<std::string> out;
  if (command)
    for (const auto& id : command->subjects()) out.push_back(id.text());
  return out;
}

// The pair is fixed with A on the left and B on the right. The outcome is spliced in raw, so it
// must be a whole JSON object.
std::string preference(std::string_view outcome) {
  return R"({"op":"record_preference","event":"ev-1","left":"A","right":"B","outcome":)" +
         std::string(outcome) + R"(,"source":"USER","blind":false})";
}

// The subject is likewise raw JSON. Each note has the same id, as only the subjects are compared.
std::string note(std::string_view subject) {
  return R"({"id":"n","subject":)" + std::string(subject) +
         R"(,"locus":{"kind":"whole_comparison"},"note":"x","author":"","created":0})";
}

TEST(Subjects, EachKindNamesItsCandidatesInItsOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> subjects;
  };
  // B stands on the left so that the expected B, A can only come from the pair's own order;
  // sorting by id would give A, B.
  const std::string pair = R"({"kind":"comparison","left":"B","right":"A","criterion_version":1})";
  const std::string media = R"({"kind":"media","candidate":"C","media":"m"})";
  // Whether a repeated candidate is kept depends on the kind: add_interpreted, import and
  // set_archived_each name one again for each entry (A, A or B, A, B), while place_blocks and
  // restore_annotation name each candidate once.
  const Case cases[] = {
      // The chosen candidate first; a tie or a skip in the pair's own order.
      {preference(R"({"kind":"preferred","candidate":"B"})"), {"B", "A"}},
      {preference(R"({"kind":"preferred","candidate":"A"})"), {"A", "B"}},
      {preference(R"({"kind":"tie"})"), {"A", "B"}},
      {preference(R"({"kind":"skip"})"), {"A", "B"}},
      {R"({"op":"set_attribute","candidate":"A","key":"k","value":{"value":{"type":"text",)"
       R"("value":"v"},"source":"USER","review_state":"CONFIRMED"}})",
       {"A"}},
      // Holders over all placements, each once, in order of first appearance.
      {R"({"op":"place_blocks","placements":[{"block":"b1","held_by":[{"candidate":"B",)"
       R"("placed_by":"USER"},{"candidate":"A","placed_by":"READER"}]},{"block":"b2",)"
       R"("held_by":[{"candidate":"A","placed_by":"USER"}]}]})",
       {"B", "A"}},
      {R"({"op":"add_interpreted","candidates":[{"candidate":"A","title":"t","content":"",)"
       R"("attributes":[]},{"candidate":"A","title":"t","content":"","attributes":[]}]})",
       {"A", "A"}},
      {R"({"op":"import","created":[{"candidate":"C","title":"t","media":[],"attributes":[]}],)"
       R"("refreshed":[{"candidate":"A"},{"candidate":"C"}]})",
       {"C", "A", "C"}},
      {R"({"op":"unimport","removed":["B","A"],"restored":[{"candidate":"C"}]})", {"B", "A", "C"}},
      {R"({"op":"remove_candidates","candidates":["B","A"]})", {"B", "A"}},
      {R"({"op":"set_archived_each","states":[["B",true],["A",false],["B",false]]})",
       {"B", "A", "B"}},
      {R"({"op":"annotate","annotation":)" + note(pair) + "}", {"B", "A"}},
      {R"({"op":"annotate","annotation":)" + note(media) + "}", {"C"}},
      {R"({"op":"restore_annotation","annotations":[)" + note(pair) + "," + note(media) + "," +
           note(pair) + "]}",
       {"B", "A", "C"}},
      {R"({"op":"set_goal","goal":{"goal":"explore"}})", {}},
      {R"({"op":"retire_event","event":"ev-1","reason":"UNDONE"})", {}},
      {R"({"op":"unannotate","annotation":"n"})", {}},
  };
  // The text is printed on a mismatch, since the cases carry no names.
  for (const auto& c : cases) EXPECT_EQ(subjects_of(c.text), c.subjects) << c.text;
}

}  // namespace
}  // namespace parimonde::command
