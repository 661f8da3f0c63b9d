/*
 * Checks the tokens of the verdict types, and the lists of pairings and of marks, in both
 * directions. Each token is written as JSON and read back, then converted again without JSON, and
 * a few spellings are compared with literals as well. The list tests read a text, compare the
 * values in order, write them out and compare the text, then go through shapes that must be
 * refused.
 */
#include "store/model/verdicts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::store::model {
namespace {

// E appears only in the reader, so callers have to name it. A successful read gives "read", which
// matches none of the expected messages.
template <class E>
std::string refusal(const std::string& text) {
  auto r = json::read_text(text, read_token<E>);
  return r ? std::string("read") : r.error().message;
}

TEST(VerdictTokens, EveryTokenReadsAndWritesAndNearMissesAreRefused) {
  // Each token of each type, in declaration order, through the JSON form and the column form.
  auto round_trip = [](auto e) {
    using E = decltype(e);
    json::Writer w;
    write_token(w, e);
    auto back = json::read_text(w.text(), read_token<E>);
    // This assertion returns from the lambda only, so the loops below go on with the next token
    // after a failure.
    ASSERT_TRUE(back.has_value()) << w.text();
    EXPECT_EQ(*back, e);
    // The same token without JSON quoting, straight from text to value.
    EXPECT_EQ(from_token<E>(token(e)), e);
  };
  // The values are listed by hand, so a new one is tested only once it is added to its loop.
  for (auto e : {RetirementReason::ContextChanged, RetirementReason::InvalidatedByMerge,
                 RetirementReason::UserWithdrawn, RetirementReason::Undone})
    round_trip(e);
  for (auto e : {Pairing::ByName, Pairing::ByKind, Pairing::ByIndex}) round_trip(e);
  for (auto e : {Verdict::Passes, Verdict::Fails}) round_trip(e);
  for (auto e : {RuleOp::Under, RuleOp::AtMost, RuleOp::AtLeast, RuleOp::Over}) round_trip(e);
  for (auto e : {RuleUnit::Money, RuleUnit::Days, RuleUnit::Weeks, RuleUnit::Months,
                 RuleUnit::Years, RuleUnit::Number})
    round_trip(e);

  // A round trip would also pass if a token were misspelt the same way in both directions, so some
  // spellings are fixed here. Pairing tokens are in lower case, unlike the others.
  EXPECT_EQ(token(RetirementReason::UserWithdrawn), "USER_WITHDRAWN");
  EXPECT_EQ(token(Pairing::ByIndex), "by_index");
  EXPECT_EQ(token(RuleOp::AtLeast), "AT_LEAST");

  EXPECT_EQ(refusal<RetirementReason>(R"("user_withdrawn")"),
            "unknown variant `user_withdrawn`, expected one of `CONTEXT_CHANGED`, "
            "`INVALIDATED_BY_MERGE`, `USER_WITHDRAWN`, `UNDONE`");
  EXPECT_EQ(refusal<Pairing>(R"("BY_NAME")"),
            "unknown variant `BY_NAME`, expected one of `by_name`, `by_kind`, `by_index`");
  // With just two tokens the message says "expected A or B"; longer lists begin with "expected one
  // of".
  EXPECT_EQ(refusal<Verdict>(R"("passes")"),
            "unknown variant `passes`, expected `PASSES` or `FAILS`");
  EXPECT_EQ(refusal<RuleOp>(R"("AT MOST")").rfind("unknown variant `AT MOST`", 0), 0u);
  EXPECT_EQ(refusal<RuleUnit>(R"("DAY")").rfind("unknown variant `DAY`", 0), 0u);
  EXPECT_EQ(refusal<RuleUnit>(R"(null)").rfind("invalid type: null", 0), 0u);
  EXPECT_EQ(refusal<Verdict>(R"(0)").rfind("invalid type: integer `0`", 0), 0u);
  // A trailing space is not trimmed, so this is no token.
  EXPECT_EQ(from_token<RetirementReason>("UNDONE "), std::nullopt);
}

// by_index appears first and last, so a reader that removed repeats or sorted the list would fail
// here.
TEST(PairingList, KeepsOrderAndRepetitions) {
  auto list = json::read_text(R"(["by_index", "by_name", "by_index"])", read_pairing_list);
  ASSERT_TRUE(list.has_value()) << list.error().describe();
  EXPECT_EQ(*list, (PairingList{Pairing::ByIndex, Pairing::ByName, Pairing::ByIndex}));
  json::Writer w;
  write(w, *list);
  EXPECT_EQ(w.text(), R"(["by_index","by_name","by_index"])");
  EXPECT_TRUE(json::read_text("[]", read_pairing_list)->empty());

  // The last text nests an otherwise good list one level too deep. Only the fact of refusal is
  // checked, not the message.
  for (const char* bad : {R"(null)", R"(["BY_NAME"])", R"("by_name")", R"([["by_name"]])"})
    EXPECT_FALSE(json::read_text(bad, read_pairing_list).has_value()) << bad;
}

TEST(MarksList, ReadsPairsInOrderAndRefusesOtherShapes) {
  // The same candidate with opposite verdicts and an empty candidate id both read. The reader
  // checks the shape of each pair, not whether the marks agree.
  auto marks =
      json::read_text(R"([["cand-1","PASSES"],["cand-1","FAILS"],["","PASSES"]])", read_marks);
  ASSERT_TRUE(marks.has_value()) << marks.error().describe();
  const Marks expected{{kernel::CandidateId("cand-1"), Verdict::Passes},
                       {kernel::CandidateId("cand-1"), Verdict::Fails},
                       {kernel::CandidateId(""), Verdict::Passes}};
  EXPECT_EQ(*marks, expected);
  json::Writer w;
  write(w, *marks);
  EXPECT_EQ(w.text(), R"([["cand-1","PASSES"],["cand-1","FAILS"],["","PASSES"]])");

  struct Case {
    const char* text;
    const char* message;
  };
  // A mark is an array of exactly two elements, so one and three are both refused, as is an object
  // that uses the candidate as its key.
  const Case cases[] = {
      {R"(null)", "invalid type: null"},
      {R"({})", "invalid type: map"},
      {R"([["cand-1"]])", "invalid length 1"},
      {R"([["cand-1","PASSES","x"]])", "invalid length 3"},
      {R"([["cand-1","passes"]])", "unknown variant `passes`"},
      {R"([[7,"PASSES"]])", "invalid type: integer `7`"},
      {R"([{"cand-1":"PASSES"}])", "invalid type: map"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text(c.text, read_marks);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.text << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace parimonde::store::model
