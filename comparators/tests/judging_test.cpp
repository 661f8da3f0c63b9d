// The judging kinds' own edges: what a missing member means, what is kept as it came.
#include <gtest/gtest.h>

#include "comparators/serve.hpp"

namespace parimonde::comparators::serve {
namespace {

// A member without surrounding braces, meant to be spliced between the decision and the code of a
// join ask. The three joins below then differ in nothing but their code.
const char* kJudge = R"("judge":{"id":"j1","identity":"Ada","kind":"PERSON","senses":["TEXT"],"concurrency":1})";

// Returns a reference into the result it was given, so that result has to be a named variable that
// outlives the use. If the ask holds another kind than T, std::get throws and the test fails
// there.
template <class T>
const T& kind_of(const support::json::Result<Ask>& a) {
  EXPECT_TRUE(a.has_value()) << a.error().message;
  return std::get<T>(a->kind);
}

TEST(JudgingAsks, WhatAMissingMemberMeans) {
  // A missing instance is fine and reads as nullopt, but code is required. An empty code counts as
  // present and is kept as the empty string, so emptiness and absence must not be merged.
  auto join = Ask::deserialize(std::string(R"({"ask":"join","decision":"d",)") + kJudge + R"(,"code":"ABC"})");
  EXPECT_EQ(kind_of<Ask::Join>(join).instance, std::nullopt);
  auto empty_code = Ask::deserialize(std::string(R"({"ask":"join","decision":"d",)") + kJudge + R"(,"code":""})");
  EXPECT_EQ(kind_of<Ask::Join>(empty_code).code, "");
  auto no_code = Ask::deserialize(std::string(R"({"ask":"join","decision":"d",)") + kJudge + "}");
  ASSERT_FALSE(no_code.has_value());
  EXPECT_NE(no_code.error().message.find("missing field `code`"), std::string::npos) << no_code.error().message;

  // The slice keeps its order and its repeated TEXT; reading neither sorts nor removes duplicates.
  auto next = Ask::deserialize(R"({"ask":"next","decision":"d","judge":"j1","slice":["TEXT","IMAGE","TEXT"]})");
  EXPECT_EQ(kind_of<Ask::Next>(next).slice, (std::vector<Sense>{Sense::Text, Sense::Image, Sense::Text}));

  // A judgement without a reason reads as nullopt. Verdict names are matched by exact case, so
  // "left" is refused and the message lists the accepted spellings.
  auto judged = Ask::deserialize(R"({"ask":"judge","decision":"d","judgement":{"lease":"L-1","verdict":"LEFT"}})");
  EXPECT_EQ(kind_of<Ask::Judge>(judged).judgement.because, std::nullopt);
  auto lower = Ask::deserialize(R"({"ask":"judge","decision":"d","judgement":{"lease":"L-1","verdict":"left"}})");
  ASSERT_FALSE(lower.has_value());
  EXPECT_NE(lower.error().message.find("`LEFT`, `RIGHT`, `EQUAL`, `SKIP`"), std::string::npos)
      << lower.error().message;

  // A candidate and a left side together are accepted when reading, although right is missing: the
  // reader checks the shape of the members, not whether the combination makes sense.
  auto both = Ask::deserialize(R"({"ask":"annotations","decision":"d","candidate":"c","left":"a"})");
  EXPECT_EQ(kind_of<Ask::Annotations>(both).candidate, "c");
  EXPECT_EQ(kind_of<Ask::Annotations>(both).left, "a");
  EXPECT_EQ(kind_of<Ask::Annotations>(both).right, std::nullopt);
  // In the array form trailing optional fields may be left off entirely, so two elements suffice
  // and the three optionals stay empty.
  auto short_form = Ask::deserialize(R"(["annotations","d"])");
  const auto& none = kind_of<Ask::Annotations>(short_form);
  EXPECT_FALSE(none.candidate || none.left || none.right);
}

TEST(JudgingReplies, WrittenInFieldOrder) {
  EXPECT_EQ((Reply{Reply::Recorded{false}}.serialize()), R"({"reply":"recorded","crosscheck":false})");
  EXPECT_EQ((Reply{Reply::Standing{1, 2, 3, true}}.serialize()),
            R"({"reply":"standing","settled":1,"unknown":2,"conflicts":3,"goal_met":true})");
  // The locus is an arbitrary JSON value, so it is built by parsing and must be written in place
  // unquoted. The empty criterion version comes out as null, not as a missing key.
  AnnotationClaim on_candidate{"note-1", "Ada", "crisp", support::json::parse(R"({"kind":"whole_comparison"})")->take_root(),
                               std::nullopt};
  EXPECT_EQ((Reply{Reply::Annotations{"c", {on_candidate}}}.serialize()),
            R"({"reply":"annotations","of":"c","items":[{"id":"note-1","author":"Ada","note":"crisp",)"
            R"("locus":{"kind":"whole_comparison"},"criterion_version":null}]})");
}

TEST(JudgingReplies, AClaimKeepsItsLocusAsItCame) {
  // Covers a string, a fraction and an object, because a locus has no fixed shape. Comparing the
  // whole text shows that its type, number form and key order survive the round trip.
  for (const char* locus : {R"("a text")", "12.5", R"({"kind":"time_range","start":1,"end":2})"}) {
    const std::string text = std::string(R"({"reply":"annotations","of":"c","items":[{"id":"n","author":"a",)") +
                             R"("note":"x","locus":)" + locus + R"(,"criterion_version":3}]})";
    auto reply = Reply::deserialize(text);
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->serialize(), text) << locus;
  }
  // A claim may also come as an array. Four elements fill id, author, note and locus; the fifth,
  // the criterion version, is optional and reads as nullopt.
  auto shortened = Reply::deserialize(R"({"reply":"annotations","of":"c","items":[["n","a","x",7]]})");
  ASSERT_TRUE(shortened.has_value()) << shortened.error().message;
  const auto& items = std::get<Reply::Annotations>(shortened->kind).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].locus, support::json::Value(7));
  EXPECT_EQ(items[0].criterion_version, std::nullopt);
}

}  // namespace
}  // namespace parimonde::comparators::serve
