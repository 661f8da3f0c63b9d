// Strict parsing: syntax faults with their sentences and positions, the repeated-key and
// nesting limits, numbers and strings as read, and the end positions of nodes.
#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::support::json {
namespace {

// A text to parse and the whole of what describe() must give for it, position included, so
// changing the wording of a fault breaks the table as surely as moving it.
struct Fault {
  std::string text;
  std::string described;
};

TEST(JsonParse, RefusesFaultsWithSentenceAndPosition) {
  const Fault cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":1}\n\n  {}", "trailing characters at line 3 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
      {"{\"x\":{\"k\":1,\n\"k\":true}}", "duplicate field `k` at line 2 column 3"},
      {"[{\"a\\u0062\":1,\"ab\":2}]", "duplicate field `ab` at line 1 column 18"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    // Must stop the test here, because the next line reads error(), which exists only when parsing
    // failed.
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().describe(), c.described) << c.text;
  }
}

// Wraps inner in the given number of arrays: nested(2, "1") is [[1]]. With no inner text the
// innermost array is empty, so the depth equals levels exactly.
std::string nested(int levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonParse, NestingIsLimitedAt128Levels) {
  EXPECT_TRUE(parse(nested(127)));
  // The fault falls on the opening bracket that goes one level too deep, the 128th byte here,
  // before any closing bracket is read.
  auto deep = parse(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().describe(), "recursion limit exceeded at line 1 column 128");

  // Objects count like arrays, and a member no reader wants counts all the same.
  const std::string ask = "{\"ask\":\"next\",\"extra\":" + nested(126) + "}";
  // The object is one level and the arrays are 126 more, which makes 127, the deepest text
  // accepted. The next text has one array more and reaches 128.
  EXPECT_TRUE(parse(ask));
  const std::string deeper = "{\"ask\":\"next\",\"extra\":" + nested(127) + "}";
  auto refused = parse(deeper);
  ASSERT_FALSE(refused);
  // Only the message is compared, as the members ahead of the arrays shift the column away from
  // 128.
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

TEST(JsonParse, ReadsNumbersAsIntegersWhenTheyFit) {
  struct Case {
    std::string text;
    Value expected;
  };
  // A whole number without sign, point or exponent is unsigned, a negative one is signed, and
  // anything written with a point or exponent is a float, even 1e3. One past either 64-bit limit
  // falls back to a float instead of failing. The lowest signed value is spelled as a subtraction
  // because its digits without the sign do not fit a signed 64-bit literal. Too small a number
  // becomes zero, while too large a one is a fault. The last text is 10^1000001 times 10^-2000000,
  // thus 10^-999999, which is zero too.
  const Case cases[] = {
      {"0", Value(std::uint64_t{0})},
      {"18446744073709551615", Value(std::uint64_t{18446744073709551615ull})},
      {"-9223372036854775808", Value(std::int64_t{-9223372036854775807 - 1})},
      {"-1", Value(std::int64_t{-1})},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.5", Value(1.5)},
      {"1e3", Value(1000.0)},
      {"1E-2", Value(0.01)},
      {"1e-400", Value(0.0)},
      {"2.5e+1", Value(25.0)},
      // More integer digits than the exponent's cap could ever need: still tiny.
      {"1" + std::string(1'000'001, '0') + "e-2000000", Value(0.0)},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().describe();
    // The kind is checked apart from the value, since equality alone need not tell 1000 from
    // 1000.0.
    EXPECT_EQ(doc->root().type(), c.expected.type()) << c.text;
    EXPECT_EQ(doc->root(), c.expected) << c.text;
  }
  // No integer can hold a negative zero, so this text becomes a float. The sign bit has to be
  // tested because -0.0 compares equal to 0.0.
  auto zero = parse("-0");
  ASSERT_TRUE(zero);
  ASSERT_TRUE(zero->root().is_number_float());
  EXPECT_TRUE(std::signbit(zero->root().get<double>()));
}

TEST(JsonParse, ReadsStringsAsUtf8) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The surrogate pair joins into one character of four bytes, not two of three. The expected NUL
  // is built by count because a plain literal would end at it and compare as empty.
  const Case cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().describe();
    EXPECT_EQ(doc->root().get<std::string>(), c.expected) << c.text;
  }
}

// Long strings are scanned many bytes a step: what ends a plain run, or makes it non-ASCII,
// counts wherever it falls in a step, and a string of millions of bytes reads whole.
TEST(JsonParse, LongStringsKeepEveryRuleAtEveryOffset) {
  // The offsets lie on both sides of 16 and 64 bytes, at the last byte of the second 64, and at
  // places inside a step. The 100 bytes after the special one make the scan take up plain text
  // again.
  for (std::size_t at : {0u, 15u, 16u, 63u, 64u, 70u, 127u, 130u}) {
    const std::string before(at, 'x');
    const std::string after(100, 'y');
    const std::string quote = "\"" + before;
    EXPECT_EQ(parse(quote + "\\n" + after + "\"")->root().get<std::string>(),
              before + "\n" + after);
    EXPECT_EQ(parse(quote + "\xc3\xa9" + after + "\"")->root().get<std::string>(),
              before + "\xc3\xa9" + after);
    EXPECT_EQ(parse(quote + "\"")->root().get<std::string>(), before);
    // The opening quote and the plain bytes take at + 1 columns, so the control byte is one
    // further: with 15 bytes before it, column 17.
    EXPECT_EQ(parse(quote + "\x01" + after + "\"").error().describe(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(at + 2));
    // A lead byte followed by a plain letter is a character cut short. The next check instead puts
    // an encoded surrogate 100 bytes later, and the last one leaves out the closing quote.
    EXPECT_EQ(parse(quote + "\xc3" + after + "\"").error().message, "invalid unicode code point");
    EXPECT_EQ(parse(quote + after + "\xed\xa0\x80\"").error().message,
              "invalid unicode code point");
    EXPECT_EQ(parse(quote + after).error().message, "EOF while parsing a string");
  }
  // Each string is 20 x 2^20 = 20,971,520 bytes. The first is plain to its end, while the second
  // closes with an escape that must be decoded after the long run.
  const std::string big(20u << 20, 'A');
  auto doc = parse("[\"" + big + "\",\"" + big + "\\u00e9\"]");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root()[0].get_ref<const std::string&>(), big);
  EXPECT_EQ(doc->root()[1].get_ref<const std::string&>(), big + "\xc3\xa9");
}

TEST(JsonParse, KeepsKeysInOrderAndAcceptsWhiteSpace) {
  auto doc = parse(" {\"b\" : 1 ,\r\n\t\"a\":[ true , false , null ] } \n");
  ASSERT_TRUE(doc);
  const Value& root = doc->root();
  ASSERT_TRUE(root.is_object());
  // The first key is the first one in the text; sorted keys would put a ahead of b.
  EXPECT_EQ(root.begin().key(), "b");
  EXPECT_EQ(root["a"], Value::parse("[true,false,null]"));
}

TEST(JsonParse, ManyKeysStillRefuseARepeat) {
  std::string text = "{";
  // Leaves a comma at the end so that the same 40 members can be closed by a new key or by a
  // repeat. The earlier k3 is far back, so comparing neighbouring keys would not find it.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(parse(text + "\"last\":0}"));
  EXPECT_EQ(parse(text + "\"k3\":0}").error().message, "duplicate field `k3`");
}

TEST(JsonParse, KeptRepeatsStayInTextOrderWithTheirPositions) {
  const std::string text = "{\"a\":1,\"b\":[2],\n\"a\":{\"c\":3,\"c\":4}}";
  EXPECT_EQ(parse(text).error().describe(), "duplicate field `a` at line 2 column 3");
  auto doc = parse(text, Repeats::Kept);
  ASSERT_TRUE(doc);
  // The members are walked by position, because a lookup by key could not tell the two a members
  // apart.
  const auto& members = doc->root().get_ref<const Value::object_t&>();
  ASSERT_EQ(members.size(), 3u);
  const auto& last = *(members.begin() + 2);
  EXPECT_EQ(last.first, "a");
  EXPECT_EQ(write(last.second), "{\"c\":3,\"c\":4}");
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // end_of finds a node by its address, so the pointers must lead into the document itself and not
  // to copies. The value 1 ends at byte 6 of the first line.
  EXPECT_EQ(doc->end_of(&members.begin()->second), (P{1, 6}));
  EXPECT_EQ(doc->end_of(&last.second), (P{2, 17}));
  const auto& inner = last.second.get_ref<const Value::object_t&>();
  EXPECT_EQ(doc->end_of(&(inner.begin() + 1)->second), (P{2, 16}));
}

TEST(JsonParse, RecordsWhereEachNodeEnds) {
  auto doc = parse("{\"a\": [1, {\"b\": \"x\"}],\n \"c\": null}");
  ASSERT_TRUE(doc);
  const Value& root = doc->root();
  using P = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(doc->end_of(&root), (P{2, 11}));
  EXPECT_EQ(doc->end_of(&root["a"]), (P{1, 21}));
  EXPECT_EQ(doc->end_of(&root["a"][0]), (P{1, 8}));
  EXPECT_EQ(doc->end_of(&root["a"][1]), (P{1, 20}));
  EXPECT_EQ(doc->end_of(&root["a"][1]["b"]), (P{1, 19}));
  EXPECT_EQ(doc->end_of(&root["c"]), (P{2, 10}));
  const Value stranger;
  EXPECT_EQ(doc->end_of(&stranger), (P{0, 0}));

  // Moving the document keeps its nodes where they are.
  Document moved = std::move(*doc);
  EXPECT_EQ(moved.end_of(&root["c"]), (P{2, 10}));
  // Taking the root gives up the recorded positions, so any that are needed must be asked for
  // first.
  Value taken = moved.take_root();
  EXPECT_EQ(taken["c"], Value());
  EXPECT_EQ(moved.end_of(&root), (P{0, 0}));
}

}  // namespace
}  // namespace parimonde::support::json
