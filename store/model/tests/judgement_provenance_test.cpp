// Judgement provenance: the canonical stored form, what reads and what does not, and the
// "sides" argument of an answer.
#include "store/model/judgement_provenance.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::store::model {
namespace {

// The two lists are written as [] when empty, while the other three fields become null.
constexpr const char* kEmpty =
    R"({"position_a":null,"sides":[],"in_place":[],"consumed_evidence":null,)"
    R"("evidence_snapshot":null})";

// The record covers both branches of its optional parts: a side with items and one without, a
// duration and none, an evidence field that is set and one left empty. The coverages are exact in
// binary, so they are written and compared without rounding.
JudgementProvenance sample() {
  JudgementProvenance p;
  p.position_a = kernel::CandidateId("cand-b");
  p.sides = {
      SideViewing{"A",
                  kernel::CandidateId("cand-b"),
                  0.5,
                  {ItemViewing{MediaId("m-1"), MediaKind::Audio, 0.25, true},
                   ItemViewing{MediaId("m-2"), MediaKind::Image, 0.75, true}}},
      SideViewing{"B", kernel::CandidateId("cand-a"), 0, {}},
  };
  // The second entry shows that a time before the epoch, here -1, is stored like any other and is
  // not treated as missing.
  p.in_place = {OpenedInPlace{kernel::CandidateId("cand-a"), MediaId("m-3"), 1700000000000, 1500},
                OpenedInPlace{kernel::CandidateId("cand-b"), MediaId("m-1"), -1, std::nullopt}};
  // The record outlives this local document, so it takes over the root value instead of referring
  // to it. The result is dereferenced unchecked, which relies on the literal being valid JSON.
  auto snapshot = json::parse(R"({"cand-a":{"blocks":2,"price":"£5"},"cand-b":[0.1,true,null]})");
  p.evidence_snapshot = snapshot->take_root();
  return p;
}

TEST(JudgementProvenanceJson, WritesEveryKeyAndReadsBackEqual) {
  const JudgementProvenance p = sample();
  const std::string text = json_text(p);
  // The exact text pins key order and number form: a coverage of 0 is written as 0.0, whereas
  // times and durations stay integers. The snapshot keeps its own structure, including the mixed
  // array.
  EXPECT_EQ(
      text,
      R"({"position_a":"cand-b","sides":[)"
      R"({"position":"A","candidate":"cand-b","coverage":0.5,"items":[)"
      R"({"media":"m-1","kind":"AUDIO","coverage":0.25,"seen":true},)"
      R"({"media":"m-2","kind":"IMAGE","coverage":0.75,"seen":true}]},)"
      R"({"position":"B","candidate":"cand-a","coverage":0.0,"items":[]}],)"
      R"("in_place":[{"candidate":"cand-a","media":"m-3","opened_at":1700000000000,)"
      R"("duration_ms":1500},{"candidate":"cand-b","media":"m-1","opened_at":-1,)"
      R"("duration_ms":null}],"consumed_evidence":null,)"
      R"("evidence_snapshot":{"cand-a":{"blocks":2,"price":"£5"},"cand-b":[0.1,true,null]}})");
  // Equality after reading also covers the nested sides, items and evidence, so a field that was
  // written but not read back would show here.
  auto back = parse_judgement_provenance(text);
  ASSERT_TRUE(back.has_value()) << back.error().describe();
  EXPECT_EQ(*back, p);

  // "{}" is the empty record; written again it holds all five keys.
  auto empty = parse_judgement_provenance("{}");
  ASSERT_TRUE(empty.has_value()) << empty.error().describe();
  EXPECT_EQ(*empty, JudgementProvenance{});
  EXPECT_EQ(json_text(*empty), kEmpty);
  auto empty_again = parse_judgement_provenance(kEmpty);
  ASSERT_TRUE(empty_again.has_value());
  EXPECT_EQ(*empty_again, JudgementProvenance{});
}

// Leniency covers key order, unknown keys and absent fields that have a default. The expected text
// spells the defaults out: "seen" becomes false and "duration_ms" null, and an integer coverage of
// 1 is written as 1.0.
TEST(JudgementProvenanceJson, ReadsTheLenientForms) {
  struct Case {
    std::string in;
    std::string out;  // as written again
  };
  const Case cases[] = {
      {"  {}\n", kEmpty},
      // Unknown keys are skipped at every level; missing "seen" and "duration_ms" default.
      {R"({"sides":[{"title":"Offer B","items":[{"kind":"TEXT","coverage":1,"media":"cand-b",)"
       R"("x":{}}],"coverage":1,"candidate":"cand-b","position":"A"}],"v":2,)"
       R"("in_place":[{"opened_at":5,"media":"m","candidate":"c"}]})",
       R"({"position_a":null,"sides":[{"position":"A","candidate":"cand-b","coverage":1.0,)"
       R"("items":[{"media":"cand-b","kind":"TEXT","coverage":1.0,"seen":false}]}],)"
       R"("in_place":[{"candidate":"c","media":"m","opened_at":5,"duration_ms":null}],)"
       R"("consumed_evidence":null,"evidence_snapshot":null})"},
      {R"({"position_a":null,"consumed_evidence":null,"evidence_snapshot":null,)"
       R"("in_place":[{"candidate":"c","media":"m","opened_at":5,"duration_ms":null}]})",
       R"({"position_a":null,"sides":[],"in_place":[{"candidate":"c","media":"m","opened_at":5,)"
       R"("duration_ms":null}],"consumed_evidence":null,"evidence_snapshot":null})"},
      // The evidence values are taken whatever their shape.
      {R"({"consumed_evidence":["text",{"bytes":1024}],"evidence_snapshot":"plain"})",
       R"({"position_a":null,"sides":[],"in_place":[],"consumed_evidence":["text",)"
       R"({"bytes":1024}],"evidence_snapshot":"plain"})"},
  };
  for (const auto& c : cases) {
    auto p = parse_judgement_provenance(c.in);
    ASSERT_TRUE(p.has_value()) << c.in << ": " << p.error().describe();
    EXPECT_EQ(json_text(*p), c.out) << c.in;
  }
}

// An absent field and a null one are not the same here: "seen" may be left out, yet null is
// refused, and so is null for "sides". The "opened_at" case uses 9223372036854775808, one more
// than a signed 64-bit integer can hold.
TEST(JudgementProvenanceJson, RefusesWhatBreaksTheForm) {
  // Leaves the side, the list and the outer object open, so each case that uses it adds "items"
  // and ends with the three closing characters. Because "position" is already given, repeating it
  // makes the duplicate case.
  const std::string side_head = R"({"sides":[{"position":"A","candidate":"c","coverage":0,)";
  struct Case {
    std::string text;
    std::string message;  // the start of the refusal
  };
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"[]", "invalid type: sequence"},
      {"null", "invalid type: null"},
      {"{} {}", "trailing characters"},
      {R"({"sides":null})", "invalid type: null, expected a sequence"},
      {R"({"in_place":{}})", "invalid type: map, expected a sequence"},
      {R"({"position_a":7})", "invalid type: integer `7`"},
      {side_head + R"("items":[{"media":"m","kind":"AUDIO","coverage":0,"seen":null}]}]})",
       "invalid type: null, expected a boolean"},
      {side_head + R"("items":[{"media":"m","kind":"audio","coverage":0}]}]})",
       "unknown variant `audio`"},
      {side_head + R"("items":[{"media":"m","coverage":0}]}]})", "missing field `kind`"},
      {side_head + R"("items":[{"media":"m","kind":"AUDIO","coverage":"1"}]}]})",
       "invalid type: string"},
      {side_head + R"("items":null}]})", "invalid type: null"},
      {side_head + R"("position":"B","items":[]}]})", "duplicate field `position`"},
      {R"({"sides":[{"position":"A","candidate":"c","items":[]}]})", "missing field `coverage`"},
      {R"({"sides":[{"position":"A","coverage":0,"items":[]}]})", "missing field `candidate`"},
      {R"({"sides":[{"position":null,"candidate":"c","coverage":0,"items":[]}]})",
       "invalid type: null"},
      {R"({"in_place":[{"candidate":"c","media":"m","opened_at":5,"duration_ms":1.5}]})",
       "invalid type: floating point `1.5`"},
      {R"({"in_place":[{"candidate":"c","media":"m","opened_at":9223372036854775808}]})",
       "invalid value: integer"},
      {R"({"in_place":[{"candidate":"c","media":"m"}]})", "missing field `opened_at`"},
      {R"({"in_place":[{"candidate":"c","media":null,"opened_at":1}]})", "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto p = parse_judgement_provenance(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    // Only the start of the message is compared, so an entry such as "invalid type: null" holds
    // whatever type the reader says it expected.
    EXPECT_EQ(p.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << p.error().message;
  }
}

// An answer's argument is looser than the stored record: a missing or null "sides" reads as an
// empty list, although the stored form refuses null. One bad side fails the whole list, as the
// last case shows, where the first side is complete and the second lacks its coverage.
TEST(SidesArgument, ReadsAListOrNothingAndRefusesTheRest) {
  const std::string a = R"({"position":"A","candidate":"c1","coverage":1,"items":[]})";
  const std::string b = R"({"position":"B","candidate":"c2","coverage":0,"items":[]})";
  struct Case {
    std::string args;  // the answer's arguments
    bool reads;
    // Compared only when the argument reads, so the 0 in refused cases has no meaning.
    std::size_t sides;
  };
  const Case cases[] = {
      {"{}", true, 0},
      {R"({"sides":null})", true, 0},
      {R"({"sides":[]})", true, 0},
      {R"({"sides":[)" + a + "," + b + "]}", true, 2},
      {R"({"sides":{}})", false, 0},
      {R"({"sides":"A"})", false, 0},
      {R"({"sides":true})", false, 0},
      {R"({"sides":[)" + a + R"(,{"position":"B","candidate":"c2","items":[]}]})", false, 0},
  };
  for (const auto& c : cases) {
    auto doc = json::parse(c.args);
    ASSERT_TRUE(doc.has_value()) << c.args;
    auto fields = json::Fields::of(doc->root(), "arguments");
    ASSERT_TRUE(fields.has_value());
    auto sides = read_sides_argument(fields->get("sides"));
    // Must agree before the size check, since the result holds no list when the argument was
    // refused.
    ASSERT_EQ(sides.has_value(), c.reads) << c.args;
    if (c.reads) {
      EXPECT_EQ(sides->size(), c.sides) << c.args;
    }
  }

  auto doc = json::parse(R"({"sides":[)" + b + "," + a + "]}");
  // The temporary Fields lives until the end of this full expression, so the pointer that get
  // returns is still usable while the reader runs.
  auto sides = read_sides_argument(json::Fields::of(doc->root(), "")->get("sides"));
  ASSERT_TRUE(sides.has_value());
  EXPECT_EQ((*sides)[0].position, "B");  // kept in the order sent, not sorted
  EXPECT_EQ((*sides)[1].candidate, kernel::CandidateId("c1"));
}

// The reader takes a pointer, and a null pointer stands for an argument that was not given. That
// and a JSON null both succeed with no candidate, while a value of another type, such as 3, is an
// error and not "none".
TEST(PositionAArgument, IsACandidateOrNone) {
  const json::Value id = "cand-a";
  const json::Value null = nullptr;
  const json::Value number = 3;
  auto given = read_position_a_argument(&id);
  ASSERT_TRUE(given.has_value());
  // Dereferencing the result gives an optional, which compares equal to a plain id only when it
  // holds that id.
  EXPECT_EQ(*given, kernel::CandidateId("cand-a"));
  EXPECT_EQ(read_position_a_argument(nullptr).value(), std::nullopt);
  EXPECT_EQ(read_position_a_argument(&null).value(), std::nullopt);
  EXPECT_FALSE(read_position_a_argument(&number).has_value());
}

}  // namespace
}  // namespace parimonde::store::model
