// The judge records' JSON forms: key order, optional reasons, required fields, exact
// enumeration strings and integer ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comparators/judge.hpp"

namespace parimonde::comparators {
namespace {

namespace json = support::json;

// Turns a read into text, so that accepted and refused rows fit the same table and the exact
// wording and column can be compared.
template <class T>
std::string refusal(const json::Result<T>& r) {
  return r ? std::string("accepted") : r.error().describe();
}

// Writes through the record's own write overload, which adds to a writer; take() then hands over
// the finished text.
template <class T>
std::string text_of(const T& record) {
  json::Writer w;
  write(w, record);
  return w.take();
}

TEST(JudgeRecords, LeaseIsWrittenWithItsNineKeysInOrder) {
  // Filled by position, so the order of the members matters. The expected gain is the largest u64,
  // which a detour through a double could not return exactly.
  const Lease lease{"L-1",
                    "a",
                    "b",
                    "Which is quieter?",
                    3,
                    {Sense::Audio, Sense::Text},
                    "j1",
                    "Ada's laptop",
                    18446744073709551615u};
  const std::string text =
      R"({"id":"L-1","left":"a","right":"b","criterion":"Which is quieter?",)"
      R"("criterion_version":3,"slice":["AUDIO","TEXT"],"judge":"j1","judged_as":"Ada's laptop",)"
      R"("expected_gain":18446744073709551615})";
  EXPECT_EQ(text_of(lease), text);
  // Reads the literal text back, not the writer's output, so a matching mistake in writer and
  // reader cannot cancel out.
  EXPECT_EQ(*json::read_text(text, read_lease), lease);
}

// Writing and reading are deliberately uneven: an absent reason is written as null, yet a text
// without the key reads the same way.
TEST(JudgeRecords, JudgementWithoutReasonWritesNullAndReadsWithoutTheKey) {
  EXPECT_EQ(text_of(Judgement{"L-1", Verdict::Equal, std::nullopt}),
            R"({"lease":"L-1","verdict":"EQUAL","because":null})");
  // The keys come in the opposite order to the written form, showing that reading goes by name and
  // not by position.
  const auto read = json::read_text(R"({"verdict":"LEFT","lease":"L-2"})", read_judgement);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Judgement{"L-2", Verdict::Left, std::nullopt}));
  EXPECT_EQ(*json::read_text(R"({"lease":"L","verdict":"SKIP","because":"tired"})", read_judgement),
            (Judgement{"L", Verdict::Skip, "tired"}));
}

TEST(JudgeRecords, ReadingRefusesWhatDoesNotFit) {
  // Holds every judge member except concurrency and has no braces, so each row can close it at
  // once or add a member. With both braces it is 60 characters long, which is where the missing
  // field is reported.
  const std::string judge = R"("id":"j","identity":"J","kind":"PROGRAM","senses":["TEXT"])";
  const std::string lease =
      R"("id":"L","left":"a","right":"b","criterion":"c","slice":[],"judge":"j",)"
      R"("judged_as":"J")";
  // An unknown member such as seat is skipped along with its nested value. The range rows work as
  // a pair: 4294967296 is refused as a version, while 4294967295 passes and lets the reader reach
  // the negative gain after it. For an unknown variant the column is that of the closing quote, so
  // "left" ends at 29 and the shorter "TIE" at 28.
  const struct {
    std::string outcome;
    std::string refusal;
  } cases[] = {
      {refusal(json::read_text("{" + judge + "}", read_judge)),
       "missing field `concurrency` at line 1 column 60"},
      {refusal(json::read_text("{" + judge + R"(,"concurrency":1,"seat":{"k":[1]}})", read_judge)),
       "accepted"},
      {refusal(json::read_text("{" + judge + R"(,"concurrency":-1})", read_judge)),
       "invalid value: integer `-1`, expected u64 at line 1 column 76"},
      {refusal(json::read_text(R"({"lease":"L","verdict":"left"})", read_judgement)),
       "unknown variant `left`, expected one of `LEFT`, `RIGHT`, `EQUAL`, `SKIP` at line 1 "
       "column 29"},
      {refusal(json::read_text(R"({"lease":"L","verdict":"TIE"})", read_judgement)),
       "unknown variant `TIE`, expected one of `LEFT`, `RIGHT`, `EQUAL`, `SKIP` at line 1 "
       "column 28"},
      {refusal(json::read_text(
           "{" + lease + R"(,"criterion_version":4294967296,"expected_gain":0})", read_lease)),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 118"},
      {refusal(json::read_text(
           "{" + lease + R"(,"criterion_version":4294967295,"expected_gain":-1})", read_lease)),
       "invalid value: integer `-1`, expected u64 at line 1 column 137"},
      {refusal(json::read_text(R"(["TEXT","image"])", read_senses)),
       "unknown variant `image`, expected one of `TEXT`, `IMAGE`, `AUDIO`, `VIDEO`, `FIGURES`, "
       "`FILES` at line 1 column 15"},
  };
  // The reads already ran while the table was being built; here the text each one gave is compared
  // with the expected one.
  for (const auto& c : cases) EXPECT_EQ(c.outcome, c.refusal);
}

// Order and repetition in a list of senses carry through unchanged, so code that needs a set has
// to remove duplicates itself.
TEST(JudgeRecords, SensesAreTakenAsReceived) {
  EXPECT_EQ(*json::read_text(R"(["IMAGE","TEXT","IMAGE"])", read_senses),
            (std::vector<Sense>{Sense::Image, Sense::Text, Sense::Image}));
  std::vector<std::string_view> names{lower_name(Sense::Text), lower_name(Sense::Audio)};
  // Sorting works on the lower-case names, which puts audio before text.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string_view>{"audio", "text"}));
  // The JSON form uses the upper-case name, unlike lower_name, so the two must not be swapped in
  // stored or sent text.
  EXPECT_EQ(json::write(to_value(Sense::Figures)), "\"FIGURES\"");
}

}  // namespace
}  // namespace parimonde::comparators
