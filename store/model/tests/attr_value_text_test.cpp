/*
 * Checks how free text becomes a currency amount, first end to end and then through the helpers
 * that read what follows a figure. Table rows go through AttrValue::from_text and name either the
 * expected code and minor units or no money, in which case the value must be text equal to the
 * input. The later tests hand tails of such texts straight to the helpers for the magnitude word,
 * the upper end of a range and a trailing currency code. The tests share no mutable state, so
 * their order does not matter.
 */
#include "store/model/attr_value_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "store/model/attr_value.hpp"

namespace parimonde::store::model {
namespace {

using Kind = AttrValue::Kind;

// Minor units are hundredths for each currency in the table, the yen included: "¥500" is expected
// as 50000, just as "£10" is 1000.
struct Money {
  const char* code;
  std::int64_t minor_units;
};

struct Example {
  std::string text;
  std::optional<Money> money;  // none: kept as text, unchanged
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Example. Without it a parameter would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const Example& e) {
  return os << '\'' << e.text << '\'';
}

Example text(std::string t) { return {std::move(t), std::nullopt}; }
Example money(std::string t, const char* code, std::int64_t minor) {
  return {std::move(t), Money{code, minor}};
}

class FromText : public ::testing::TestWithParam<Example> {};

// A row without money must give back the whole input, outer spaces included, so "  hello " may not
// come back trimmed.
TEST_P(FromText, ReadsMoneyOrKeepsTheText) {
  const Example& e = GetParam();
  const AttrValue v = AttrValue::from_text(e.text);
  if (!e.money) {
    // An assertion rather than an expectation: it leaves the test on a wrong kind, before the text
    // payload is dereferenced.
    ASSERT_EQ(v.kind(), Kind::Text) << json_text(v);
    EXPECT_EQ(*v.text_payload(), e.text);
    return;
  }
  const auto* c = v.get_if<Kind::Currency>();
  ASSERT_NE(c, nullptr) << json_text(v);
  EXPECT_EQ(c->code, e.money->code);
  EXPECT_EQ(c->minor_units, e.money->minor_units);
}

// Spaces that group digits.
const std::string kNbsp = "\u00a0", kThin = "\u2009", kNarrow = "\u202f";

// Rows that differ by one character pin where a rule ends. "£1.234" stays text, while "£1.234m" is
// 1.234 million pounds, 123400000 minor units. "£0.002125k" is 212.5 pence, and the half goes away
// from zero to 213. "£92233720368547757" comes to 9223372036854775700 pence, which fits an int64,
// but the nearest double is 2^63, one past the maximum, and text is expected. Four hundred nines
// exceed even the range of a double.
INSTANTIATE_TEST_SUITE_P(
    Examples, FromText,
    ::testing::Values(
        // Signs and decimal marks.
        money("£10", "GBP", 1000), money("¥500", "JPY", 50000), money("¥1,000", "JPY", 100000),
        money("€5,00", "EUR", 500), money("$5,00", "USD", 500), money("£1,234.56", "GBP", 123456),
        money("£1.234,56", "GBP", 123456), money("€1.000.000", "EUR", 100000000),
        money("€1.000,50", "EUR", 100050), money("$1,000.5", "USD", 100050),
        money("£1,234", "GBP", 123400), money("£1,2", "GBP", 120), money("£0,50", "GBP", 50),
        money("£12,34", "GBP", 1234), text("£1,2345"),
        // Space grouping.
        text("£1 234"), money("£1" + kNbsp + "234", "GBP", 123400),
        money("£1" + kThin + "234", "GBP", 123400), money("£1" + kNarrow + "234", "GBP", 123400),
        money("£1 234 567", "GBP", 123456700), money("£1 234,56", "GBP", 123456),
        text("£1 234 abc"), text("£1 234m"), money("£12345 678", "GBP", 1234500),
        money("£1,234 567", "GBP", 123400), money("£1 50", "GBP", 100),
        // A point followed by three digits.
        text("£1.234"), money("£1.234m", "GBP", 123400000), money("£1.2345m", "GBP", 123450000),
        money("£1.234.567", "GBP", 123456700), money("£1.500.000m", "GBP", 150000000000000),
        money("£1,500m", "GBP", 150000000000), money("£1,5m", "GBP", 150000000), text("£1.2345"),
        text("£1.005"), text("£1,234.567"), text("£1.234.56"), text("£1,234,56"), text("£1,23,456"),
        text("£0,500"), text("£01,234"), money("£12345.67", "GBP", 1234567),
        money("£007", "GBP", 700),
        // Magnitude words.
        money("$5m", "USD", 500000000), money("$5M", "USD", 500000000), money("$5k", "USD", 500000),
        money("$5K", "USD", 500000), money("$5 k", "USD", 500000),
        money("$5 thousand", "USD", 500000), money("$5thousand", "USD", 500000),
        money("$5  thousand", "USD", 500), money("$5bn", "USD", 500000000000),
        money("$5 bn", "USD", 500000000000), money("$5BN", "USD", 500000000000),
        money("£5 Billion", "GBP", 500000000000), money("£5billion", "GBP", 500000000000),
        money("$5 mn", "USD", 500000000), money("$5mn", "USD", 500000000),
        money("$5mil", "USD", 500), money("£5 millions", "GBP", 500), money("£5 kg", "GBP", 500),
        money("£5kg", "GBP", 500), money("£5 " + std::string("Thousand"), "GBP", 500000),
        money("$5" + kNbsp + "k", "USD", 500000),
        // A detached or word-joined "m" or "b".
        text("$5 m"), text("$5 M"), text("£5 B"), text("£5 m."), text("£5 m-1"),
        money("£60 b&b", "GBP", 6000), money("£5 m/s", "GBP", 500), money("£5 b-side", "GBP", 500),
        money("£5 m&s", "GBP", 500), money("£5m/yr", "GBP", 500000000),
        money("£5m.", "GBP", 500000000),
        // An attached "m" or "b" followed by words.
        text("$5m budget"), text("£5m and more"), text("Between £10m and £20m"), text("£5m to £6"),
        money("£5bn budget", "GBP", 500000000000), money("£5k budget", "GBP", 500000),
        money("£2,340 a head", "GBP", 234000), money("£5 per person", "GBP", 500),
        money("£5m  ", "GBP", 500000000),
        // Ranges.
        money("$10-20m", "USD", 1000000000), money("$10–20m", "USD", 1000000000),
        money("$10 to 20m", "USD", 1000000000), money("$10 TO 20m", "USD", 1000000000),
        money("£10-20k", "GBP", 1000000), money("$10-$20", "USD", 1000),
        money("£5 to £10", "GBP", 500), text("$10-20 m"), text("$10-20m budget"),
        money("£1.2m – £1.5m", "GBP", 120000000), text("£1.2m - £1.5"),
        money("£5m to £6bn", "GBP", 500000000), money("£5.5m-£6m", "GBP", 550000000),
        money("£10—20k", "GBP", 1000000),
        // Negative amounts.
        money("-£10", "GBP", -1000), money("- £10", "GBP", -1000), money("−£10", "GBP", -1000),
        money("–£10", "GBP", -1000), money("(£10)", "GBP", -1000), money("(£10 GBP)", "GBP", -1000),
        money("(£10) GBP", "GBP", -1000), money("Total: (£10)", "GBP", -1000),
        money("Balance: -£10", "GBP", -1000), money("Net change -£10", "GBP", -1000),
        money("Option B −£10", "GBP", -1000), money("Refund -£5 GBP", "GBP", -500),
        money("-£10.", "GBP", -1000), money("(£1.5m)", "GBP", -150000000), money("-£0", "GBP", 0),
        money("−£10 GBP", "GBP", -1000),
        // Positive despite a minus or a bracket near the sign.
        money("Total (£10)", "GBP", 1000), money("Change - £10", "GBP", 1000),
        money("Option B -£10", "GBP", 1000), money("10-£20", "GBP", 2000),
        money("10 -£20", "GBP", 2000), money("-£10 per month", "GBP", 1000),
        money("-£5 GBPX", "GBP", 500), money("-£5 gbp", "GBP", 500),
        money("A very long label -£10", "GBP", 1000),
        // No figure right after the sign.
        text("£ 10"), text("£.50"), text("£-5"), text("10 €"), text("100€ and €5"), text("GBP 100"),
        text("100 USD"), text("5$"), text("USD 5"), text("£"), text("hello"), text(""),
        text("  hello "),
        // The first sign and its figure.
        money("x£10", "GBP", 1000), money("US$5", "USD", 500), money("   £10   ", "GBP", 1000),
        money("£10£20", "GBP", 1000), money("£10, £20", "GBP", 1000),
        money("£10 (approx)", "GBP", 1000),
        // The figure ends at the first character that is no separator between digits.
        money("£1e5", "GBP", 100), money("£1_000", "GBP", 100), money("£1/2", "GBP", 100),
        money("£1-2", "GBP", 100), money("£1:2", "GBP", 100), money("£1'234", "GBP", 100),
        money("£5%", "GBP", 500), money("£5 and £6", "GBP", 500),
        money("from £9,800", "GBP", 980000), money("£9,800 excl. VAT", "GBP", 980000),
        money("£5.", "GBP", 500), money("£5,", "GBP", 500), money("£5..", "GBP", 500),
        // Rounding halves away from zero, and the 64-bit limit.
        money("£0.002125k", "GBP", 213), money("-£0.002125k", "GBP", -213),
        money("£1.15", "GBP", 115), money("£92233720368547", "GBP", 9223372036854700),
        text("£92233720368547757"), text("£99999999999999999999"),
        text("£" + std::string(400, '9')),
        // Text that is not valid UTF-8 is carried unchanged.
        money("\xff£7", "GBP", 700), money("\xc3£7", "GBP", 700)));

// None stands for an unclear "m", and the same endings leave the full string as text above: " m"
// as in "$5 m", "m budget" as in "$5m budget". A multiplier of 1 means that no magnitude word was
// taken, and the tail then comes back whole, leading space included.
TEST(Magnitude, ReportsTheWordAndWhatFollows) {
  struct Case {
    std::string rest;
    std::optional<double> multiplier;
    std::string after;
  };
  const Case cases[] = {
      {"", 1, ""},
      {" per month", 1, " per month"},
      {"k budget", 1e3, " budget"},
      {" million, roughly", 1e6, ", roughly"},
      {"m/yr", 1e6, "/yr"},
      {"m", 1e6, ""},
      {"m  ", 1e6, "  "},
      {" m&s", 1, " m&s"},
      {" m", std::nullopt, ""},
      {"m budget", std::nullopt, ""},
      {"m – £6m", 1e6, " – £6m"},
  };
  for (const auto& c : cases) {
    const auto m = magnitude(c.rest);
    // Once both sides agree on presence, skipping an empty m also keeps *c.multiplier from being
    // read when it is empty.
    ASSERT_EQ(m.has_value(), c.multiplier.has_value()) << c.rest;
    if (!m) continue;
    // Exact comparison works because 1, 1e3 and 1e6 are whole numbers that a double holds without
    // rounding.
    EXPECT_EQ(m->multiplier, *c.multiplier) << c.rest;
    EXPECT_EQ(m->rest, c.after) << c.rest;
  }
}

// The upper end's word also scales the lower figure: "$10-20m" is expected above as 10 × 1e6 × 100
// = 1000000000 minor units. The result is 1 when no word applies and none when the word is
// unclear, as in "-20 m". Spacing matters: " - £ 6m" and "to20m" both give 1.
TEST(RangeMagnitude, FindsTheUpperEndsWord) {
  struct Case {
    std::string rest;
    std::optional<double> multiplier;
  };
  const Case cases[] = {
      {"", 1},        {" budget", 1},          {"-20", 1},   {"–20m", 1e6},  {" to £6bn", 1e9},
      {" - £ 6m", 1}, {"-20 m", std::nullopt}, {"to20m", 1}, {"—1,5k", 1e3},
  };
  for (const auto& c : cases) EXPECT_EQ(range_magnitude(c.rest), c.multiplier) << c.rest;
}

// Spaces before the code go with it, the no-break space included, but without a match the input
// comes back untouched, so " gbp" keeps its space. The character after the three capitals counts
// too: "GBPX" and "EUR1" stay. In the table above this separates "Refund -£5 GBP", which is
// negative, from "-£5 GBPX", which is positive.
TEST(SkipCurrencyCode, RemovesOnlyALeadingThreeCapitalCode) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {" GBP", ""}, {"GBP)", ")"}, {"  ABC per", " per"}, {"GBPX", "GBPX"},    {" gbp", " gbp"},
      {"GB", "GB"}, {"", ""},      {"EUR1", "EUR1"},      {"\u00a0USD.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_currency_code(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace parimonde::store::model
