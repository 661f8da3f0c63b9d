// Attribute values: the canonical written form, reading, refusals, equality and the lists
// that carry attributes.
#include "store/model/attribute_value.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace parimonde::store::model {
namespace {

// Already in canonical form, type before value and minor_units before code, because it is pasted
// into expected outputs as well as inputs.
constexpr const char* kPrice = R"({"type":"currency","value":{"minor_units":234000,"code":"GBP"}})";
// The canonical provenance holds its keys in the writer's order, with null for those the input
// left out. The input that leads here gives its keys in another order and omits four of them.
constexpr const char* kProvenance =
    R"({"document":"/docs/offer.pdf","sheet":null,"page":2,"rect":null,"picture":null,)"
    R"("confidence":null,"before":"Total ","quote":"£2,340","after":" per month"})";

// The object is left open: rest has to start with a comma, and the caller supplies the closing
// brace.
std::string with_value(std::string_view rest) {
  return std::string(R"({"value":)") + kPrice + std::string(rest);
}

// Canonical means a fixed key order, absent optional fields written as null and unknown keys such
// as "note" and "line" dropped. Confidence is written as a float, so -3 becomes -3.0, and it is
// not held to the range 0 to 1: 1.5 and -3 both read.
TEST(AttributeValueJson, ReadingThenWritingGivesTheCanonicalForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Three different inputs must end here: one without the optional fields, one reordered with an
  // unknown key, and one with its nulls spelled out in another order.
  const std::string bare =
      with_value(R"(,"source":"USER","source_ref":null,"provenance":null,"confidence":null,)"
                 R"("review_state":"CONFIRMED","user_override":null})");
  const Case cases[] = {
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED"})"), bare},
      {R"({"review_state":"CONFIRMED","note":"x","source":"USER","value":)" + std::string(kPrice) +
           "}",
       bare},
      {R"({"user_override":null,"review_state":"CONFIRMED","confidence":null,"provenance":null,)"
       R"("source_ref":null,"source":"USER","value":)" +
           std::string(kPrice) + "}",
       bare},
      {with_value(R"(,"source":"EXTRACTED","source_ref":"offer p.2","provenance":)"
                  R"({"quote":"£2,340","document":"/docs/offer.pdf","page":2,"before":"Total ",)"
                  R"("after":" per month","line":4},"confidence":1.5,"review_state":"CORRECTED",)"
                  R"("user_override":{"value":"2.3k","type":"text"}})"),
       with_value(R"(,"source":"EXTRACTED","source_ref":"offer p.2","provenance":)") + kProvenance +
           R"(,"confidence":1.5,"review_state":"CORRECTED",)"
           R"("user_override":{"type":"text","value":"2.3k"}})"},
      {with_value(R"(,"source":"AI_INFERRED","confidence":-3,"review_state":"UNREVIEWED"})"),
       with_value(R"(,"source":"AI_INFERRED","source_ref":null,"provenance":null,)"
                  R"("confidence":-3.0,"review_state":"UNREVIEWED","user_override":null})")},
      {with_value(R"(,"source":"IMPORTED","confidence":0.91,"review_state":"UNREVIEWED"})"),
       with_value(R"(,"source":"IMPORTED","source_ref":null,"provenance":null,)"
                  R"("confidence":0.91,"review_state":"UNREVIEWED","user_override":null})")},
  };
  for (const auto& c : cases) {
    auto a = parse_attribute_value(c.in);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(a.has_value()) << c.in << ": " << a.error().describe();
    EXPECT_EQ(json_text(*a), c.out) << c.in;
    // Reading the output once more checks the stored fields through equality, which the text
    // comparison alone would not do.
    auto again = parse_attribute_value(json_text(*a));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *a);
  }
}

// Null is refused for value, source and review_state, though the optional fields take it. A known
// key given twice is refused even when both values agree, as with "source" here. Tokens are
// case-sensitive, so "user" and "Confirmed" both fail.
TEST(AttributeValueJson, RefusesWithTheReadersWords) {
  struct Case {
    std::string text;
    std::string message;  // the start of the refusal
  };
  const Case cases[] = {
      {R"({"review_state":"CONFIRMED"})", "missing field `value`"},
      {with_value(R"(,"source":"USER"})"), "missing field `review_state`"},
      {with_value(R"(,"review_state":"CONFIRMED"})"), "missing field `source`"},
      {with_value(R"(,"source":"user","review_state":"CONFIRMED"})"),
       "unknown variant `user`, expected one of `USER`, `EXTRACTED`, `AI_INFERRED`, `IMPORTED`"},
      {with_value(R"(,"source":"USER","review_state":"Confirmed"})"),
       "unknown variant `Confirmed`, expected one of `UNREVIEWED`, `CONFIRMED`, `CORRECTED`"},
      {with_value(R"(,"source":null,"review_state":"CONFIRMED"})"), "invalid type: null"},
      {R"({"value":null,"source":"USER","review_state":"CONFIRMED"})", "invalid type: null"},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","confidence":"0.9"})"),
       "invalid type: string \"0.9\""},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","source_ref":5})"),
       "invalid type: integer `5`"},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","user_override":"x"})"),
       "invalid type: string"},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","source":"USER"})"),
       "duplicate field `source`"},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","provenance":["d","q"]})"),
       "invalid type: sequence"},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","provenance":{}})"),
       "missing field `document`"},
      {with_value(R"(,"source":"USER","review_state":"CONFIRMED","provenance":{"document":"d"}})"),
       "missing field `quote`"},
      {with_value(
           R"(,"source":"USER","review_state":"CONFIRMED","provenance":{"document":"d","quote":"q","page":-1}})"),
       "invalid value: integer `-1`"},
      {with_value(
           R"(,"source":"USER","review_state":"CONFIRMED","provenance":{"document":"d","quote":"q","page":2.5}})"),
       "invalid type: floating point `2.5`"},
      {"[]", "invalid type: sequence"},
  };
  for (const auto& c : cases) {
    auto a = parse_attribute_value(c.text);
    ASSERT_FALSE(a.has_value()) << c.text;
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test. Whatever the message says after the listed words is left unchecked.
    EXPECT_EQ(a.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << a.error().message;
  }
}

// Values that differ by 0.01 are unequal, while 0.0 and -0.0 are equal, as floating-point
// comparison has it.
TEST(AttributeValueEquality, ComparesConfidenceAsAFloatWithoutRounding) {
  AttributeValue a;
  a.value = AttrValue::number(3);
  a.source = ValueSource::Extracted;
  a.confidence = 0.91;
  AttributeValue b = a;
  b.confidence = 0.92;
  EXPECT_NE(a, b);
  a.confidence = 0.0;
  b.confidence = -0.0;
  EXPECT_EQ(a, b);
  // From here b equals a except for its missing confidence, which is why it can serve as the
  // expected result of the last read below.
  b.confidence.reset();
  EXPECT_NE(a, b);  // none is not 0

  // A confidence that is not finite has no JSON form: it is written as null and so reads
  // back as none, and the record stays readable.
  a.confidence = std::numeric_limits<double>::infinity();
  const std::string text = json_text(a);
  EXPECT_NE(text.find(R"("confidence":null)"), std::string::npos) << text;
  auto back = parse_attribute_value(text);
  ASSERT_TRUE(back.has_value()) << back.error().describe();
  EXPECT_EQ(*back, b);
}

// effective() gives the override when there is one and the value otherwise. Setting an override
// must leave value as it was, so the original stays readable beside the correction.
TEST(AttributeValue, TheCorrectionIsInForceWithoutReplacingTheValue) {
  AttributeValue a;
  a.value = AttrValue::currency(234000, "GBP");
  EXPECT_EQ(a.effective(), a.value);
  a.user_override = AttrValue::text("about 2k");
  EXPECT_EQ(a.effective(), AttrValue::text("about 2k"));
  EXPECT_EQ(a.value, AttrValue::currency(234000, "GBP"));
}

// T appears only in the return type and so has to be named at the call, while Reader is deduced
// from the function passed in.
template <class T, class Reader>
json::Result<T> read_from(std::string_view text, Reader reader) {
  return json::read_text(text, reader);
}

// Each list is an array of two-element arrays, so order and repeated names survive the round trip,
// which a comparison of whole lists confirms.
TEST(AttributeLists, ReadAndWriteTheirPairs) {
  AttributeValue price;
  price.value = AttrValue::currency(5000, "EUR");
  price.source = ValueSource::Imported;

  // "price" appears twice on purpose, first with a value and then with none. Both entries must
  // come back in this order, without the later one replacing the earlier.
  const AttributeChanges changes{{"price", price}, {"size", std::nullopt}, {"price", std::nullopt}};
  json::Writer w;
  write(w, changes);
  EXPECT_EQ(w.text(), R"([["price",)" + json_text(price) + R"(],["size",null],["price",null]])");
  auto back = read_from<AttributeChanges>(w.text(), read_attribute_changes);
  ASSERT_TRUE(back.has_value()) << back.error().describe();
  EXPECT_EQ(*back, changes);

  // An empty name is accepted and kept like any other.
  const AttributeList list{{"price", price}, {"", price}};
  json::Writer lw;
  write(lw, list);
  auto list_back = read_from<AttributeList>(lw.text(), read_attribute_list);
  ASSERT_TRUE(list_back.has_value()) << list_back.error().describe();
  EXPECT_EQ(*list_back, list);

  const ReviewStateList states{{"price", ReviewState::Confirmed}, {"size", ReviewState::Corrected}};
  json::Writer rw;
  write(rw, states);
  EXPECT_EQ(rw.text(), R"([["price","CONFIRMED"],["size","CORRECTED"]])");
  auto states_back = read_from<ReviewStateList>(rw.text(), read_review_state_list);
  ASSERT_TRUE(states_back.has_value());
  EXPECT_EQ(*states_back, states);
}

// A pair must have exactly two elements, so lengths 0, 1 and 3 are refused. Null is accepted as
// the second element of a change but not in place of the whole list.
TEST(AttributeLists, RefuseMalformedPairs) {
  struct Case {
    std::string text;
    std::string message;  // empty: reads
  };
  const Case changes[] = {
      {"[]", ""},
      {R"([["price",null]])", ""},
      {R"([["price"]])", "invalid length 1"},
      {"[[]]", "invalid length 0"},
      {R"([["price",null,null]])", "invalid length 3"},
      {R"(["price"])", "invalid type: string"},
      {R"({"price":null})", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {R"([[1,null]])", "invalid type: integer `1`"},
      {R"([["price",{"source":"USER"}]])", "missing field `value`"},
  };
  for (const auto& c : changes) {
    auto r = read_from<AttributeChanges>(c.text, read_attribute_changes);
    // This has to come before the prefix test: an empty message is a prefix of any string, and a
    // successful result has no error to look at.
    if (c.message.empty()) {
      EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().describe();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << r.error().message;
  }
  auto one = read_from<AttributeChanges>(R"([["price",null]])", read_attribute_changes);
  ASSERT_TRUE(one.has_value());
  // The outer parentheses are needed because the preprocessor would otherwise split the braced
  // list at its comma into extra macro arguments. The check itself shows that a null change is
  // kept as an entry without a value, not dropped.
  EXPECT_EQ(*one, (AttributeChanges{{"price", std::nullopt}}));

  // A list of attributes takes no null in place of a value; review states take only tokens.
  EXPECT_FALSE(read_from<AttributeList>(R"([["price",null]])", read_attribute_list));
  EXPECT_FALSE(read_from<ReviewStateList>(R"([["price","confirmed"]])", read_review_state_list));
  EXPECT_FALSE(read_from<ReviewStateList>(R"([["price"]])", read_review_state_list));
}

}  // namespace
}  // namespace parimonde::store::model
