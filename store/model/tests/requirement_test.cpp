// Requirements: the canonical written form, reading and refusals, and the checks a list
// must pass before it is set.
#include "store/model/requirement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace parimonde::store::model {
namespace {

// Whatever order the members arrive in, they are written as id, key, rule, marks, test. Absent
// marks become an empty array and an absent test becomes null, so all five keys are present in the
// output.
TEST(RequirementJson, ReadingThenWritingGivesTheCanonicalForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Unknown members such as "note" and "why" are dropped. Amounts 8 and 1e3 are written as 8.0 and
  // 1000.0. The candidate c1 is marked both FAILS and PASSES, and both marks are kept in order,
  // because reading does not look for duplicates.
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"rule":"fits the van","key":"size","id":"r1"}])",
       R"([{"id":"r1","key":"size","rule":"fits the van","marks":[],"test":null}])"},
      {R"([{"id":"r1","key":"size","rule":"","test":null,"note":{"x":1}}])",
       R"([{"id":"r1","key":"size","rule":"","marks":[],"test":null}])"},
      // An integer amount is a float; a missing currency is written as null.
      {R"([{"id":"r2","key":"price","rule":"under £8","marks":[["c1","FAILS"],["c1","PASSES"]],)"
       R"("test":{"unit":"MONEY","amount":8,"op":"UNDER","currency":"GBP"}},)"
       R"({"id":"r3","key":"lead","rule":"","test":{"op":"AT_LEAST","amount":1e3,"unit":"DAYS",)"
       R"("why":"?"}}])",
       R"([{"id":"r2","key":"price","rule":"under £8","marks":[["c1","FAILS"],["c1","PASSES"]],)"
       R"("test":{"op":"UNDER","amount":8.0,"unit":"MONEY","currency":"GBP"}},)"
       R"({"id":"r3","key":"lead","rule":"","marks":[],"test":{"op":"AT_LEAST","amount":1000.0,)"
       R"("unit":"DAYS","currency":null}}])"},
      {" [ ]\t\r\n", "[]"},
  };
  for (const auto& c : cases) {
    auto list = parse_requirements(c.in);
    ASSERT_TRUE(list.has_value()) << c.in << ": " << list.error().describe();
    EXPECT_EQ(json_text(*list), c.out) << c.in;
    // Comparing text alone would not show a value lost on the first read, so the written form is
    // read again and the lists themselves are compared.
    auto again = parse_requirements(json_text(*list));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *list);
  }

  // Looks at the parsed values directly. The amount 0.5 must arrive unchanged, and the missing
  // currency must be absent, not an empty string.
  auto read = parse_requirements(
      R"([{"id":"r","key":"k","rule":"w","test":{"op":"OVER","amount":0.5,"unit":"NUMBER"}}])");
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE((*read)[0].test.has_value());
  EXPECT_EQ(*(*read)[0].test, (RequirementTest{RuleOp::Over, 0.5, RuleUnit::Number, std::nullopt}));
}

TEST(RequirementJson, RefusesWithTheReadersWords) {
  struct Case {
    std::string text;
    std::string message;  // the start of the refusal
  };
  // Opens the array and the object and supplies the three required members, ending in a comma.
  // Each case adds one more member and then has to close both brackets itself with }].
  const std::string head = R"([{"id":"r","key":"k","rule":"w",)";
  // Leaving out marks gives an empty list, but a null there is refused; a null test is accepted,
  // but an empty object is not and is refused for its missing op first. Amounts are not converted
  // from text, so "500" in quotes is an invalid type. One bad requirement refuses the whole list,
  // as the second item without a key shows.
  const Case cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {R"({"id":"r","key":"k","rule":"w"})", "invalid type: map, expected a sequence"},
      {"[null]", "invalid type: null"},
      {R"(["r"])", "invalid type: string"},
      {head + R"("marks":null}])", "invalid type: null, expected a sequence"},
      {head + R"("marks":{}}])", "invalid type: map"},
      {head + R"("marks":[["c1"]]}])", "invalid length 1"},
      {head + R"("marks":[["c1","PASSES","x"]]}])", "invalid length 3"},
      {head + R"("marks":[["c1","passes"]]}])",
       "unknown variant `passes`, expected `PASSES` or `FAILS`"},
      {head + R"("marks":[[1,"PASSES"]]}])", "invalid type: integer `1`"},
      {head + R"("test":{}}])", "missing field `op`"},
      {head + R"("test":{"op":"UNDER","unit":"MONEY"}}])", "missing field `amount`"},
      {head + R"("test":"UNDER 5"}])", "invalid type: string"},
      {head + R"("test":{"op":"UNDER","amount":"500","unit":"MONEY"}}])",
       "invalid type: string \"500\""},
      {head + R"("test":{"op":"UNDER","amount":null,"unit":"MONEY"}}])", "invalid type: null"},
      {head + R"("test":{"op":"AT MOST","amount":5,"unit":"MONEY"}}])",
       "unknown variant `AT MOST`, expected one of `UNDER`, `AT_MOST`, `AT_LEAST`, `OVER`"},
      {head + R"("test":{"op":"UNDER","amount":5,"unit":"DAY"}}])",
       "unknown variant `DAY`, expected one of `MONEY`, `DAYS`, `WEEKS`, `MONTHS`, `YEARS`, "
       "`NUMBER`"},
      {head + R"("test":{"op":"UNDER","amount":5,"unit":"MONEY","currency":5}}])",
       "invalid type: integer `5`"},
      {R"([{"id":"r"}])", "missing field `key`"},
      {R"([{"rule":"w","key":"k"}])", "missing field `id`"},
      {R"([{"id":"r","key":"k","rule":"w","rule":"v"}])", "duplicate field `rule`"},
      {R"([{"id":5,"key":"k","rule":"w"}])", "invalid type: integer `5`"},
      {R"([{"id":"r","key":"k","rule":"w"},{"id":"s"}])", "missing field `key`"},
      {"[] x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto list = parse_requirements(c.text);
    ASSERT_FALSE(list.has_value()) << c.text;
    // Compares only the beginning, since many of the expected messages leave out the rest of the
    // reader's sentence.
    EXPECT_EQ(list.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << list.error().message;
  }
}

// Passes validation as it stands: key and rule are filled, there are no marks, and without a test
// no amount or currency is checked. Cases can therefore break one thing at a time.
Requirement words_only(std::string id) {
  return Requirement{std::move(id), "price", "cheap enough", {}, std::nullopt};
}

// The id is fixed as "t", so a list that holds two of these must rename one or it will be refused
// for a shared id. The unit and currency are not checked against each other here, which lets cases
// build pairs that validation refuses. The default of 500 is a valid amount.
Requirement tested(RuleUnit unit, std::optional<std::string> currency, double amount = 500) {
  Requirement r = words_only("t");
  r.test = RequirementTest{RuleOp::AtMost, amount, unit, std::move(currency)};
  return r;
}

TEST(RequirementValidation, RefusesTheFirstBreachWithItsSentence) {
  const double inf = std::numeric_limits<double>::infinity();
  // Takes the requirement by value, changes the copy and returns it, so cases can adjust a
  // helper's result within the list.
  auto with = [](Requirement r, auto change) {
    change(r);
    return r;
  };
  struct Case {
    const char* what;
    Requirements list;
    std::string sentence;  // empty: accepted
  };
  // A rule or key counts as blank if it holds nothing but Unicode white space, including the
  // no-break space U+00A0 and the ideographic space U+3000; a single letter among them is enough.
  // Ids are compared exactly, so "a" and "A" differ. An amount must be finite and at least zero,
  // which lets minus zero through but not infinity or a value that is not a number. Money needs a
  // code of three capitals, and a test in days or plain numbers is refused if it carries one.
  const Case cases[] = {
      {"empty list", {}, ""},
      {"words, money and a plain number",
       {words_only("a"), with(tested(RuleUnit::Money, "GBP"), [](auto& r) { r.id = "b"; }),
        with(tested(RuleUnit::Number, std::nullopt), [](auto& r) { r.id = "c"; })},
       ""},
      {"ids differing in case", {words_only("a"), words_only("A")}, ""},
      {"rule of Unicode white space",
       {with(words_only("a"), [](auto& r) { r.rule = " \u00a0\u2003\n\t"; })},
       "a requirement needs a rule and a fact to check it against"},
      {"key of an ideographic space",
       {with(words_only("a"), [](auto& r) { r.key = "\u3000"; })},
       "a requirement needs a rule and a fact to check it against"},
      {"empty key",
       {with(words_only("a"), [](auto& r) { r.key = ""; })},
       "a requirement needs a rule and a fact to check it against"},
      {"a word inside white space",
       {with(words_only("a"), [](auto& r) { r.rule = " \u00a0x "; })},
       ""},
      {"shared id",
       {words_only("a"), words_only("b"), words_only("a")},
       "two requirements share an id"},
      {"negative amount",
       {tested(RuleUnit::Days, std::nullopt, -1)},
       "a requirement's amount has to be a number of zero or more"},
      {"infinite amount",
       {tested(RuleUnit::Days, std::nullopt, inf)},
       "a requirement's amount has to be a number of zero or more"},
      {"amount not a number",
       {tested(RuleUnit::Days, std::nullopt, std::numeric_limits<double>::quiet_NaN())},
       "a requirement's amount has to be a number of zero or more"},
      {"amount zero and minus zero",
       {tested(RuleUnit::Days, std::nullopt, 0),
        with(tested(RuleUnit::Weeks, std::nullopt, -0.0), [](auto& r) { r.id = "u"; })},
       ""},
      {"a number with a currency",
       {tested(RuleUnit::Number, "GBP")},
       "an amount of money needs its currency, and nothing else does"},
      {"days with a currency",
       {tested(RuleUnit::Days, "EUR")},
       "an amount of money needs its currency, and nothing else does"},
      {"money without a currency",
       {tested(RuleUnit::Money, std::nullopt)},
       "an amount of money needs its currency, and nothing else does"},
      {"money in lower case",
       {tested(RuleUnit::Money, "gbp")},
       "an amount of money needs its currency, and nothing else does"},
      {"money with five letters",
       {tested(RuleUnit::Money, "GBPXX")},
       "an amount of money needs its currency, and nothing else does"},
      // Neither is a code of three capitals, so a unit other than money may carry them.
      {"a number with lower-case letters", {tested(RuleUnit::Number, "gbp")}, ""},
      {"a number with five capitals", {tested(RuleUnit::Number, "GBPXX")}, ""},
      {"marked twice",
       {with(words_only("a"),
             [](auto& r) {
               // The two marks for c1 are not neighbours and carry the same verdict, so the check
               // has to look across the whole list and refuse a repeat even when the marks agree.
               r.marks = {{kernel::CandidateId("c1"), Verdict::Passes},
                          {kernel::CandidateId("c2"), Verdict::Fails},
                          {kernel::CandidateId("c1"), Verdict::Passes}};
             })},
       "a candidate is marked twice against one requirement"},
      // Within one requirement the checks run in order; requirements in list order.
      {"blank rule before the shared id",
       {words_only("a"), with(words_only("a"), [](auto& r) { r.rule = ""; })},
       "a requirement needs a rule and a fact to check it against"},
      {"an earlier requirement's breach first",
       {with(words_only("a"),
             [](auto& r) {
               // The second requirement has a blank key, which would give a different sentence.
               // Getting the one about marks shows that the first requirement is checked to its
               // end before the next is begun.
               r.marks = {{kernel::CandidateId("c1"), Verdict::Passes},
                          {kernel::CandidateId("c1"), Verdict::Fails}};
             }),
        with(words_only("b"), [](auto& r) { r.key = " "; })},
       "a candidate is marked twice against one requirement"},
      {"amount before currency",
       {tested(RuleUnit::Number, "GBP", -5)},
       "a requirement's amount has to be a number of zero or more"},
  };
  for (const auto& c : cases) {
    auto checked = validate_requirements(c.list);
    if (c.sentence.empty()) {
      // The sentence is built only if the expectation fails, so error() is not called on an
      // accepted list.
      EXPECT_TRUE(checked.has_value()) << c.what << ": " << sentence(checked.error());
    } else {
      // Has to stop the test here, because the next line takes the error and an accepted list has
      // none.
      ASSERT_FALSE(checked.has_value()) << c.what;
      EXPECT_EQ(sentence(checked.error()), c.sentence) << c.what;
    }
  }
}

// Reading and validation are separate steps: the parser accepts two requirements with the id "r",
// and the repeat is found only by validate_requirements. Code that sets a list from JSON has to
// call both.
TEST(RequirementValidation, AListThatReadsMayStillBeRefused) {
  auto list = parse_requirements(R"([{"id":"r","key":"k","rule":"w"},{"id":"r","key":"k",)"
                                 R"("rule":"v"}])");
  ASSERT_TRUE(list.has_value());
  auto checked = validate_requirements(*list);
  ASSERT_FALSE(checked.has_value());
  // Compares the fault itself and not its sentence, so this check does not depend on the wording.
  EXPECT_EQ(checked.error(), RequirementFault::SharedId);
}

}  // namespace
}  // namespace parimonde::store::model
