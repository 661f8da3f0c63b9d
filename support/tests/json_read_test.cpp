// Record reading: the typed extractors and their sentences, member lookup, and the
// positions that read_text gives to data faults.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/json.hpp"
#include "support/json_members.hpp"

namespace parimonde::support::json {
namespace {

// Gives the value without its document, and so without positions. If the text does not parse, the
// test is marked failed but goes on with a null value.
Value value_of(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc) << text;
  return doc ? doc->take_root() : Value();
}

// Turns a result into one comparable string, so a table can hold acceptances and refusals side by
// side. It takes the bare message, which has no position.
template <class T>
std::string refusal(const Result<T>& r) {
  return r ? std::string("accepted") : r.error().message;
}

TEST(JsonRead, IntegerExtractorsKeepToTheirRange) {
  struct Case {
    std::string text;
    std::string u32, i64, u8;
  };
  // The kind of number decides before its size does: an integer out of range is an invalid value,
  // while any float is an invalid type, even 2.0 or 1e3, which are whole. The text -0 is refused
  // as well because it is read as a float. 9223372036854775808 is one above the largest i64, so it
  // is held unsigned and only that extractor's range, not its type, refuses it.
  const Case cases[] = {
      {"0", "accepted", "accepted", "accepted"},
      {"255", "accepted", "accepted", "accepted"},
      {"256", "accepted", "accepted", "invalid value: integer `256`, expected u8"},
      {"4294967295", "accepted", "accepted", "invalid value: integer `4294967295`, expected u8"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", "accepted",
       "invalid value: integer `4294967296`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u32", "accepted",
       "invalid value: integer `-1`, expected u8"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32",
       "accepted", "invalid value: integer `-9223372036854775808`, expected u8"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u32",
       "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected u8"},
      {"1.5", "invalid type: floating point `1.5`, expected u32",
       "invalid type: floating point `1.5`, expected i64",
       "invalid type: floating point `1.5`, expected u8"},
      {"2.0", "invalid type: floating point `2.0`, expected u32",
       "invalid type: floating point `2.0`, expected i64",
       "invalid type: floating point `2.0`, expected u8"},
      {"1e3", "invalid type: floating point `1000.0`, expected u32",
       "invalid type: floating point `1000.0`, expected i64",
       "invalid type: floating point `1000.0`, expected u8"},
      {"-0", "invalid type: floating point `-0.0`, expected u32",
       "invalid type: floating point `-0.0`, expected i64",
       "invalid type: floating point `-0.0`, expected u8"},
      {"\"3\"", "invalid type: string \"3\", expected u32",
       "invalid type: string \"3\", expected i64", "invalid type: string \"3\", expected u8"},
      {"null", "invalid type: null, expected u32", "invalid type: null, expected i64",
       "invalid type: null, expected u8"},
  };
  for (const auto& c : cases) {
    const Value v = value_of(c.text);
    EXPECT_EQ(refusal(as_u32(v)), c.u32) << c.text;
    EXPECT_EQ(refusal(as_i64(v)), c.i64) << c.text;
    EXPECT_EQ(refusal(as_u8(v)), c.u8) << c.text;
  }
  // The extreme values must come through unchanged, not merely be accepted.
  EXPECT_EQ(*as_i64(value_of("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(*as_u64(value_of("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(refusal(as_u64(value_of("-1"))), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(refusal(as_u16(value_of("65536"))), "invalid value: integer `65536`, expected u16");
  // Values built in memory hold small integers as signed ones.
  EXPECT_EQ(*as_u32(Value(7)), 7u);
  // The sign must be tested before any conversion to unsigned; otherwise -7 would wrap to a large
  // number and the sentence would not show it.
  EXPECT_EQ(refusal(as_u32(Value(-7))), "invalid value: integer `-7`, expected u32");
}

TEST(JsonRead, FloatExtractorsTakeAnyFiniteNumber) {
  EXPECT_EQ(*as_f64(value_of("2")), 2.0);
  EXPECT_EQ(*as_f64(value_of("-3")), -3.0);
  EXPECT_EQ(*as_f64(value_of("1e3")), 1000.0);
  EXPECT_EQ(*as_f32(value_of("0.1")), 0.1f);
  EXPECT_EQ(*as_f32(value_of("3e38")), 3e38f);
  // Just above the largest float still rounds to it; from half a step above, to infinity.
  EXPECT_EQ(*as_f32(value_of("3.40282356e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(*as_f32(value_of("-3.40282356e38")), -std::numeric_limits<float>::max());
  // The largest float is about 3.40282347e38, and the point halfway to the next step is about
  // 3.40282357e38. So 3.40282356e38 above rounds down to the largest float, while 3.4028236e38
  // lies past the halfway point and is refused.
  EXPECT_FALSE(as_f32(value_of("3.4028236e38")));
  // Fault sentences write floats out without an exponent, here a one with 39 zeros.
  EXPECT_EQ(refusal(as_f32(value_of("1e39"))),
            "invalid value: floating point `1000000000000000000000000000000000000000.0`, "
            "expected f32");
  // The first 37 characters take in the sign and the leading digits, enough to show that the
  // negative side is refused in the same way.
  EXPECT_EQ(refusal(as_f32(value_of("-1e39"))).substr(0, 37),
            "invalid value: floating point `-10000");
  // JSON text has no way to write this number, so it is built in memory.
  EXPECT_EQ(refusal(as_f64(Value(std::nan("")))),
            "invalid value: floating point `NaN`, expected f64");
  EXPECT_EQ(refusal(as_f64(value_of("\"1\""))), "invalid type: string \"1\", expected f64");
  EXPECT_EQ(refusal(as_f32(value_of("true"))), "invalid type: boolean `true`, expected f32");
}

TEST(JsonRead, DescribesEachKindOfValue) {
  struct Case {
    std::string text;
    std::string named;
  };
  // Strings are quoted with their control characters escaped, U+0085 among them, while é stays as
  // it is. Numbers keep to plain digits, so 1e-7 is named 0.0000001. Arrays and objects are named
  // by kind alone, without their contents.
  const Case cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"12", "integer `12`"},
      {"-12", "integer `-12`"},
      {"0.25", "floating point `0.25`"},
      {"1e-7", "floating point `0.0000001`"},
      {"\"a\\\"b\\\\c\\nd\\u0001\"", "string \"a\\\"b\\\\c\\nd\\u{1}\""},
      {"\"\\u0085\u00e9\"", "string \"\\u{85}\xc3\xa9\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(unexpected(value_of(c.text)), c.named) << c.text;
  EXPECT_EQ(refusal(as_string(value_of("null"))), "invalid type: null, expected a string");
  EXPECT_EQ(refusal(as_bool(value_of("1"))), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(refusal(as_string_list(value_of("{}"))), "invalid type: map, expected a sequence");
  // The refused element is named here, not the list that holds it.
  EXPECT_EQ(refusal(as_string_list(value_of("[\"a\",2]"))),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(*as_string_list(value_of("[\"a\",\"b\"]")), (std::vector<std::string>{"a", "b"}));
}

TEST(JsonRead, TokensAreMatchedByteForByte) {
  // The result is the position of the token in the list, counted from 0, so the order of the list
  // is part of what a caller relies on.
  EXPECT_EQ(*as_token(value_of("\"tie\""), {"preferred", "tie", "skip"}), 1u);
  struct Case {
    std::string text;
    // The arrays behind these lists live as long as cases, because the braces initialise the
    // members in place. A Case copied out of this test would keep views of arrays that are gone.
    std::initializer_list<std::string_view> tokens;
    std::string refused;
  };
  // The sentence changes with the number of tokens: none, one, two joined by "or", or a list after
  // "one of". Neither case nor a trailing space is forgiven.
  const Case cases[] = {
      {"\"Preferred\"",
       {"preferred", "tie", "skip"},
       "unknown variant `Preferred`, expected one of `preferred`, `tie`, `skip`"},
      {"\"x\"", {"a", "b"}, "unknown variant `x`, expected `a` or `b`"},
      {"\"x\"", {"a"}, "unknown variant `x`, expected `a`"},
      {"\"x\"", {}, "unknown variant `x`, there are no variants"},
      {"\"tie \"", {"tie"}, "unknown variant `tie `, expected `tie`"},
      {"1", {"a"}, "invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(as_token(value_of(c.text), c.tokens)), c.refused);
}

TEST(JsonRead, FieldsLookUpMembersExactly) {
  const Value v = value_of(R"({"a":1,"b":null,"A":2})");
  auto fields = Fields::of(v, "struct Thing");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields->get("a"), Value(1u));
  EXPECT_EQ(fields->get("B"), nullptr);
  // get tells an absent member from a null one: it returns a pointer to the null. optional, on the
  // next line, treats a null as absent.
  EXPECT_NE(fields->get("b"), nullptr);
  EXPECT_EQ(fields->optional("b"), nullptr);
  EXPECT_EQ(*fields->optional("A"), Value(2u));
  EXPECT_EQ(fields->require("c").error().message, "missing field `c`");
  // A missing member has no node of its own, so the fault points to the object that lacks it. That
  // is the caller's own v, not a copy.
  EXPECT_EQ(fields->require("c").error().at, &v);
  EXPECT_EQ(refusal(Fields::of(value_of("[]"), "struct Thing")),
            "invalid type: sequence, expected struct Thing");
}

TEST(JsonRead, MembersRefuseAKnownKeyGivenTwiceAndSkipUnknownRepeats) {
  auto read = [](const Value& v) -> Result<std::string> {
    std::string name;
    // The name is filled only as the members are read, and TRY leaves the reader with the fault
    // before an unfinished name could be returned.
    TRY(read_members(v, "struct Named", {{"name", Presence::Required, into(name, as_string)}}));
    return name;
  };
  EXPECT_EQ(*read_text(R"({"x":1,"name":"a","x":[2]})", read, Repeats::Kept), "a");
  // This repeat is found by the reader, not the parser, so it is placed at the end of the second
  // value, column 10. The strict parser would have stopped at the key's closing quote, column 6.
  EXPECT_EQ(read_text("{\"name\":\"a\",\n\"name\":\"b\"}", read, Repeats::Kept).error().describe(),
            "duplicate field `name` at line 2 column 10");
  // Without Repeats::Kept the parse itself refuses the repeat, even of a key that the reader does
  // not know.
  EXPECT_EQ(read_text(R"({"x":1,"x":2,"name":"a"})", read).error().describe(),
            "duplicate field `x` at line 1 column 10");
}

// A small record reader, in the way the modules write theirs.
struct Pair {
  std::string name;
  std::uint32_t count;
};

// Both members are looked up before either is converted, so a missing one is reported ahead of a
// wrong type: {"name":7} is refused for lacking count. Keep this order if the sentences matter to
// callers.
Result<Pair> read_pair(const Value& v) {
  auto f = Fields::of(v, "struct Pair");
  if (!f) return std::unexpected(f.error());
  auto name = f->require("name");
  if (!name) return std::unexpected(name.error());
  auto n = f->require("count");
  if (!n) return std::unexpected(n.error());
  // The first star opens the result and the second follows the pointer to the member's value.
  auto s = as_string(**name);
  if (!s) return std::unexpected(s.error());
  auto c = as_u32(**n);
  if (!c) return std::unexpected(c.error());
  return Pair{*s, *c};
}

TEST(JsonRead, ReadTextPlacesDataFaultsJustPastTheirNode) {
  struct Case {
    std::string text;
    std::string described;
  };
  // A missing member is placed at the closing brace of its object, column 12 in the first text. A
  // wrong value is placed at its own last byte, column 22 for the -1. The last two texts are
  // refused as JSON, whatever the reader makes of their members.
  const Case cases[] = {
      {R"({"name":"x"})", "missing field `count` at line 1 column 12"},
      {R"({"name":"x","count":-1} )",
       "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {"{\"count\":1,\n  \"name\":7}",
       "invalid type: integer `7`, expected a string at line 2 column 10"},
      {"[1]", "invalid type: sequence, expected struct Pair at line 1 column 3"},
      {R"({"name":"x","count":1} 1)", "trailing characters at line 1 column 24"},
      {R"({"name":"x","count":1,"name":"y"})", "duplicate field `name` at line 1 column 28"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.text, read_pair);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().describe(), c.described) << c.text;
  }
  // Members may come in any order, and one the reader never asks for is passed over whatever it
  // holds.
  auto ok = read_text(" {\"count\":3,\"skipped\":[{}],\"name\":\"n\"}\n", read_pair);
  ASSERT_TRUE(ok) << ok.error().describe();
  EXPECT_EQ(ok->name, "n");
  EXPECT_EQ(ok->count, 3u);

  // Read from a value in memory, the same fault carries no position.
  const Value v = value_of(R"({"name":"x"})");
  // describe() leaves out the whole "at line" part when there is no position to give.
  EXPECT_EQ(read_pair(v).error().describe(), "missing field `count`");
}

TEST(JsonRead, FaultsNamingNoNodeArePlacedAtTheRoot) {
  auto r = read_text("{\"a\":1}  ", [](const Value&) -> Result<int> {
    return std::unexpected(custom("refused"));
  });
  ASSERT_FALSE(r);
  // Column 7 is the closing brace, the end of the root; the spaces after it do not count.
  EXPECT_EQ(r.error().describe(), "refused at line 1 column 7");
  const Value foreign;
  auto f = read_text("[\n1]", [&](const Value&) -> Result<int> {
    return std::unexpected(invalid_type(foreign, "a string"));
  });
  EXPECT_EQ(f.error().describe(), "invalid type: null, expected a string at line 2 column 2");
  EXPECT_EQ(invalid_length(2, "struct variant Ask::Join with 4 elements").message,
            "invalid length 2, expected struct variant Ask::Join with 4 elements");
  EXPECT_EQ(duplicate_field("ask").message, "duplicate field `ask`");
}

}  // namespace
}  // namespace parimonde::support::json
