/*
 * Tests the JSON form of attribute values, a type tag with a payload whose shape depends on the
 * tag. Tables of cases drive most of the tests: one direction checks the exact text written, the
 * other what is accepted or refused and with which words. A further test compares parse_attr_value
 * with the general route through read_text and read_attr_value, so the two must stay in step when
 * either changes.
 */
#include "store/model/attr_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace parimonde::store::model {
namespace {

using Kind = AttrValue::Kind;

// One table serves both directions: the value must write as the text, and the text must read back
// as the value.
TEST(AttrValueJson, WritesEveryKindCompactlyAndReadsItBack) {
  struct Case {
    AttrValue value;
    std::string text;
  };
  // Covers each kind at least once, with extremes where the payload is an integer: the smallest
  // signed 64-bit amount, a negative duration, and 255 as a rating. A rating out of 0 is written
  // and read like any other, so the scale is not checked at this level.
  const Case cases[] = {
      {AttrValue::text("Blue"), R"({"type":"text","value":"Blue"})"},
      {AttrValue::long_text("a \"quoted\"\nline"),
       R"({"type":"long_text","value":"a \"quoted\"\nline"})"},
      {AttrValue::number(4.5), R"({"type":"number","value":4.5})"},
      {AttrValue::number(0.1), R"({"type":"number","value":0.1})"},
      {AttrValue::currency(1234, "GBP"),
       R"({"type":"currency","value":{"minor_units":1234,"code":"GBP"}})"},
      {AttrValue::currency(std::numeric_limits<std::int64_t>::min(), "JPY"),
       R"({"type":"currency","value":{"minor_units":-9223372036854775808,"code":"JPY"}})"},
      {AttrValue::duration(3600), R"({"type":"duration","value":{"seconds":3600}})"},
      {AttrValue::duration(-5), R"({"type":"duration","value":{"seconds":-5}})"},
      {AttrValue::date("2024-05-01"), R"({"type":"date","value":"2024-05-01"})"},
      {AttrValue::boolean(true), R"({"type":"boolean","value":true})"},
      {AttrValue::boolean(false), R"({"type":"boolean","value":false})"},
      {AttrValue::enumeration("Large"), R"({"type":"enum","value":"Large"})"},
      {AttrValue::rating(4, 5), R"({"type":"rating","value":{"value":4,"out_of":5}})"},
      {AttrValue::rating(255, 0), R"({"type":"rating","value":{"value":255,"out_of":0}})"},
      {AttrValue::url("https://example.org/ä"),
       R"({"type":"url","value":"https://example.org/ä"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text(c.value), c.text);
    // Reads the expected text, not the text just written, so a writer failure does not hide the
    // result of the reader.
    auto back = parse_attr_value(c.text);
    ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error().describe();
    EXPECT_EQ(*back, c.value) << c.text;
    // Names the kind apart from the equality above, so a lost tag shows up directly in the failure
    // output.
    EXPECT_EQ(back->kind(), c.value.kind());
    // The generic tree carries the same form.
    EXPECT_EQ(support::json::write(json_value(c.value)), c.text);
  }
}

TEST(AttrValueJson, TextKindsStayDistinct) {
  // Five kinds share a text payload; the tag keeps them apart.
  EXPECT_NE(AttrValue::text("x"), AttrValue::url("x"));
  // Neither factory refuses "x", although it is no date; the payload is kept as plain text.
  EXPECT_NE(AttrValue::date("x"), AttrValue::enumeration("x"));
  // The payload is returned as a pointer. For a kind without text, such as the number on the next
  // line, it is null, so a caller must test it before use.
  EXPECT_EQ(*AttrValue::enumeration("x").text_payload(), "x");
  EXPECT_EQ(AttrValue::number(1).text_payload(), nullptr);
  // A default-made value is of the text kind.
  EXPECT_EQ(AttrValue().kind(), Kind::Text);
}

// The inputs here are all accepted, though none is in the exact form the writer gives, apart from
// values chosen for their size or emptiness. They pin down how lenient the reader is.
TEST(AttrValueJson, ReadsWhatTheWriterNeverProduces) {
  struct Case {
    std::string text;
    AttrValue expected;
  };
  // An integer such as 2 is taken for a number and becomes 2.0. A rating of 7 out of 5 is kept as
  // it is. The "type" key nested in "extra" must not be mistaken for the value's own tag. The
  // outer pair may also be an array of tag and payload, but the payload in it is still an object
  // with named keys.
  const Case cases[] = {
      // Payload first, unknown keys skipped, record keys in either order.
      {R"({"value":{"code":"EUR","minor_units":-250},"type":"currency","note":1})",
       AttrValue::currency(-250, "EUR")},
      {R"({"value":"x","extra":{"type":"number"},"type":"text"})", AttrValue::text("x")},
      {R"({"type":"rating","value":{"out_of":5,"value":7}})", AttrValue::rating(7, 5)},
      {R"({"type":"duration","value":{"seconds":1,"unit":"h"}})", AttrValue::duration(1)},
      {R"({"type":"number","value":2})", AttrValue::number(2.0)},
      {R"({"type":"number","value":1e300})", AttrValue::number(1e300)},
      {R"({"type":"currency","value":{"minor_units":-9223372036854775808,"code":""}})",
       AttrValue::currency(std::numeric_limits<std::int64_t>::min(), "")},
      {R"(["currency",{"minor_units":100,"code":"JPY"}])", AttrValue::currency(100, "JPY")},
      {R"(["boolean",false])", AttrValue::boolean(false)},
      {" {\"type\":\"text\",\"value\":\"\"}\n\t", AttrValue::text("")},
  };
  for (const auto& c : cases) {
    auto v = parse_attr_value(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().describe();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
  // Writing the first case again puts the keys back in their fixed order, whatever order they were
  // read in, and drops the unknown "note".
  EXPECT_EQ(json_text(*parse_attr_value(cases[0].text)),
            R"({"type":"currency","value":{"minor_units":-250,"code":"EUR"}})");
}

// Needs its own test because 0.0 and -0.0 compare equal, so a table of expected values would not
// notice a lost sign.
TEST(AttrValueJson, NegativeZeroSurvives) {
  auto v = parse_attr_value(R"({"type":"number","value":-0.0})");
  ASSERT_TRUE(v.has_value());
  // get_if gives a null pointer when the value is of another kind, hence the assertion before it
  // is dereferenced.
  const double* d = v->get_if<Kind::Number>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d, 0.0);
  // Only the sign bit tells the two zeros apart; the comparison above would pass for either.
  EXPECT_TRUE(std::signbit(*d));
}

// Every text here must be refused, and the message must start with the given words.
TEST(AttrValueJson, RefusesWithTheReadersWords) {
  struct Case {
    std::string text;
    std::string message;  // the start of the refusal
  };
  // 256 and -1 lie just outside the 0 to 255 of a rating. 1e3 is refused for minor units although
  // it equals 1000, because it is written as a floating-point number. In the array form a length
  // other than two is refused, as is an array in place of a currency's object. A second "type" is
  // a duplicate even when it repeats the first.
  const Case cases[] = {
      {R"({"type":"Currency","value":{"minor_units":1,"code":"GBP"}})",
       "unknown variant `Currency`, expected one of `text`, `long_text`, `number`, `currency`, "
       "`duration`, `date`, `boolean`, `enum`, `rating`, `url`"},
      {R"({"type":"rating","value":{"value":256,"out_of":5}})", "invalid value: integer `256`"},
      {R"({"type":"rating","value":{"value":-1,"out_of":5}})", "invalid value: integer `-1`"},
      {R"({"type":"rating","value":{"value":1}})", "missing field `out_of`"},
      {R"({"type":"duration","value":{"seconds":1.5}})", "invalid type: floating point `1.5`"},
      {R"({"type":"currency","value":{"minor_units":1.5,"code":"GBP"}})",
       "invalid type: floating point `1.5`"},
      {R"({"type":"currency","value":{"minor_units":1e3,"code":"GBP"}})",
       "invalid type: floating point"},
      {R"({"type":"currency","value":{"minor_units":9223372036854775808,"code":"GBP"}})",
       "invalid value: integer `9223372036854775808`"},
      {R"({"type":"currency","value":{"code":"GBP"}})", "missing field `minor_units`"},
      {R"({"type":"currency","value":{"minor_units":1}})", "missing field `code`"},
      {R"({"type":"currency","value":{"minor_units":1,"code":null}})", "invalid type: null"},
      {R"({"type":"currency","value":{"minor_units":1,"minor_units":2,"code":"GBP"}})",
       "duplicate field `minor_units`"},
      {R"({"type":"currency","value":[100,"JPY"]})", "invalid type: sequence"},
      {R"(["currency",[100,"JPY"]])", "invalid type: sequence"},
      {R"(["text","a","b"])", "invalid length 3"},
      {R"(["text"])", "invalid length 1"},
      {R"({"type":"text"})", "missing field `value`"},
      {R"({"type":"text","value":"a","type":"text"})", "duplicate field `type`"},
      {R"({"type":"text","value":"a","type":"long_text"})", "duplicate field `type`"},
      {R"({"type":"text","value":"a","value":"b"})", "duplicate field `value`"},
      {R"({"value":"x"})", "missing field `type`"},
      {R"({})", "missing field `type`"},
      {R"({"type":5,"value":"x"})", "invalid type: integer `5`"},
      {R"({"type":"number","value":null})", "invalid type: null"},
      {R"({"type":"number","value":"3"})", "invalid type: string \"3\""},
      {R"({"type":"number","value":1e400})", ""},  // beyond a 64-bit float: refused
      {R"({"type":"boolean","value":1})", "invalid type: integer `1`"},
      {R"({"type":"text","value":5})", "invalid type: integer `5`"},
      {R"({"type":"date","value":null})", "invalid type: null"},
      {R"("text")", "invalid type: string"},
      {R"(null)", "invalid type: null"},
      {R"({"type":"text","value":"a"} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto v = parse_attr_value(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    // An empty expected message matches any message, so the 1e400 case checks only that the value
    // is refused.
    EXPECT_EQ(v.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << v.error().message;
  }
}

// Values of the one shape every writer gives a text kind are read without building the
// parser's tree; whatever a text holds, the reading is the general parser's, value or
// refusal alike.
TEST(AttrValueJson, EveryTextReadsAsTheGeneralParserReadsIt) {
  const std::string texts[] = {
      R"({"type":"text","value":"0 B"})",
      R"({"type":"text","value":""})",
      R"({"type":"long_text","value":"a\tb"})",
      R"({"type":"date","value":"2024-05-01"})",
      R"({"type":"enum","value":"big"})",
      R"({"type":"url","value":"https://example.org/a?b=c"})",
      "{\"type\":\"text\",\"value\":\"640 \xc3\x97 480\"}",   // UTF-8
      "{\"type\":\"text\",\"value\":\"bad \xc3\"}",           // cut short
      "{\"type\":\"text\",\"value\":\"over \xed\xa0\x80\"}",  // a surrogate
      "{\"type\":\"text\",\"value\":\"bell \x01\"}",          // control character
      "{\"type\":\"text\",\"value\":\"del \x7f\"}",
      R"({"type":"text","value":"say \"hi\""})",
      R"({"type":"text","value":"caf\u00e9"})",
      R"({"type":"text","value":"back\\"})",
      R"({"type":"text","value":"a","value":"b"})",
      R"({"type":"text","value":"a","type":"url"})",
      R"({"type":"text","value":"a"} )",
      R"( {"type":"text","value":"a"})",
      R"({"type":"text","value":"a"}})",
      R"({"type":"text","value":"a"})"
      "\n",
      R"({"type":"te\u0078t","value":"a"})",
      R"({"type":"Text","value":"a"})",
      R"({"type":"number","value":"3"})",
      R"({"type":"rating","value":"3"})",
      R"({"type":"text","value":"})",
      R"({"type":"text","value":")",
      R"({"type":"})",
      R"({"type":"text",)",
      R"({"type":"text" , "value":"a"})",
      R"({"value":"a","type":"text"})",
      R"({"type":"number","value":3})",
  };
  for (const std::string& text : texts) {
    // Adds the text to each failure message below, which would otherwise not say which case it
    // came from.
    SCOPED_TRACE(text);
    // The yardstick: the full parse followed by the tree reader, with no shortcut for common
    // shapes.
    const auto general = support::json::read_text(text, read_attr_value);
    const auto read = parse_attr_value(text);
    // Has to stop the test on a mismatch, as the branches below take both results to be in the
    // same state.
    ASSERT_EQ(read.has_value(), general.has_value());
    if (read) {
      EXPECT_EQ(read->kind(), general->kind());
      EXPECT_EQ(*read, *general);
    } else {
      // The message is compared as well, so the wording is checked whatever the equality of errors
      // covers.
      EXPECT_EQ(read.error(), general.error());
      EXPECT_EQ(read.error().message, general.error().message);
    }
  }
}

// The same bad rating is read in two ways, first from a text and then from a tree already parsed.
TEST(AttrValueJson, RefusalInsideATextCarriesItsPlace) {
  // The newline comes before "value", so the 300 that does not fit a rating stands on the second
  // line.
  auto v = parse_attr_value("{\"type\":\"rating\",\n\"value\":{\"value\":300,\"out_of\":5}}");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().line, 2u);
  // Read from an in-memory value, the refusal has no place.
  auto doc = support::json::parse(R"({"type":"rating","value":{"value":300,"out_of":5}})");
  ASSERT_TRUE(doc.has_value());
  auto w = read_attr_value(doc->root());
  ASSERT_FALSE(w.has_value());
  // With no place to add, the full description is the message alone.
  EXPECT_EQ(w.error().describe(), w.error().message);
}

}  // namespace
}  // namespace parimonde::store::model
