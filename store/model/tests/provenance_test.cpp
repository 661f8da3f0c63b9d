/*
 * Checks the JSON form of provenance records and source blocks, the equality of provenance, and
 * the tokens of PlacedBy. Most cases parse a text and compare the whole record or the start of the
 * refusal; the writing tests compare exact text, so key order and number format are part of what
 * is fixed. One fully filled record serves as the starting point for the writing and equality
 * tests, each of which takes a new copy and changes it. Source blocks carry an optional
 * provenance, so their tests also cover how the nested record is written and how its refusals
 * surface.
 */
#include "store/model/provenance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace parimonde::store::model {
namespace {

// The written form of a record that has only a document and a quote. Optional members appear as
// null, but before and after are plain strings and appear empty.
constexpr const char* kAllNull =
    R"({"document":"d","sheet":null,"page":null,"rect":null,"picture":null,"confidence":null,)"
    R"("before":"","quote":"q","after":""})";

Provenance full() {
  Provenance p;
  p.document = "/scans/offer \"B\".pdf";
  p.sheet = "Prices";
  p.page = 3;
  p.rect = FocalRegion{0.25f, 0.5f, 0.1f, 1.0f};
  p.picture = "/cache/page-3.png";
  p.confidence = 0.91f;
  p.span = {"Total: ", "£1,234", " incl. VAT"};
  return p;
}

TEST(ProvenanceJson, WritesAllNineKeysAndReadsThemBack) {
  // The quote comes before the document here, and neither order nor the seven absent keys matter
  // to the reader.
  auto p = parse_provenance(R"({"quote":"q","document":"d"})");
  ASSERT_TRUE(p.has_value()) << p.error().describe();
  EXPECT_EQ(p->document, "d");
  EXPECT_EQ(p->span, (TextSpan{"", "q", ""}));
  // The chain of || is true if even one optional member is set, so this one check covers all five.
  EXPECT_FALSE(p->sheet || p->page || p->rect || p->picture || p->confidence);
  EXPECT_EQ(json_text(*p), kAllNull);

  const Provenance f = full();
  const std::string text = json_text(f);
  // The span has no object of its own: before, quote and after stand at the top level, after
  // confidence. The rectangle is nested. Whole floats keep a decimal point, so a height of 1 is
  // written as 1.0, and 0.91f is written as 0.91.
  EXPECT_EQ(text,
            R"({"document":"/scans/offer \"B\".pdf","sheet":"Prices","page":3,)"
            R"("rect":{"x":0.25,"y":0.5,"width":0.1,"height":1.0},"picture":"/cache/page-3.png",)"
            R"("confidence":0.91,"before":"Total: ","quote":"£1,234","after":" incl. VAT"})");
  auto back = parse_provenance(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, f);
}

TEST(ProvenanceJson, ReadsAcceptedForms) {
  struct Case {
    std::string text;
    Provenance expected;
  };
  // Holds just the two required members, document and quote; expected values are built from it.
  Provenance base;
  base.document = "d";
  base.span.quote = "q";
  // Changes a copy and leaves base as it was, so one case cannot affect the next.
  auto with = [&](auto change) {
    Provenance p = base;
    change(p);
    return p;
  };
  // The key "span" is unknown to the reader and is skipped, so its inner "x" does not replace the
  // quote. Page 0 is accepted, as is the largest unsigned 64-bit value, 18446744073709551615. Null
  // for an optional member equals leaving it out, and white space after the object is allowed.
  const Case cases[] = {
      {R"({"document":"d","quote":"q","line":7,"span":{"quote":"x"}})", base},
      {R"({"document":"d","quote":"q","page":0})", with([](Provenance& p) { p.page = 0; })},
      {R"({"document":"d","quote":"q","page":18446744073709551615})",
       with([](Provenance& p) { p.page = std::numeric_limits<std::uint64_t>::max(); })},
      {R"({"document":"d","quote":"q","sheet":null,"rect":null})", base},
      {R"({"document":"d","quote":"q","rect":{"x":1,"y":0,"width":1,"height":1,"z":"a"}})",
       with([](Provenance& p) {
         p.rect = FocalRegion{1, 0, 1, 1};
       })},
      {R"({"document":"d","quote":"q","confidence":1})",
       with([](Provenance& p) { p.confidence = 1.0f; })},
      {R"({"after":"a","before":"b","quote":"q","document":"d"})", with([](Provenance& p) {
         // The initialiser follows the order before, quote, after, so "a", met first in the text,
         // ends up last.
         p.span = {"b", "q", "a"};
       })},
      {"{\"document\":\"d\",\"quote\":\"q\"}  \n", base},
  };
  for (const auto& c : cases) {
    auto p = parse_provenance(c.text);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().describe();
    EXPECT_EQ(*p, c.expected) << c.text;
  }
}

TEST(ProvenanceJson, RefusesWithTheReadersWords) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A null "before" is reported only once the document is known: {"before":null} is refused for
  // the missing document, while the same null beside a document is an invalid type. Null is
  // accepted for sheet but not for before or after. A page written as 1e2 is refused as floating
  // point although its value is 100, and a confidence of 1e39 is refused because it is infinite as
  // a 32-bit float.
  const Case cases[] = {
      {R"({"document":"d"})", "missing field `quote`"},
      {R"({"quote":"q"})", "missing field `document`"},
      {R"({})", "missing field `document`"},
      // Own members are read as met, before the missing "document" is named; the span's
      // members likewise before the missing "quote".
      {R"({"page":-1,"quote":"q"})", "invalid value: integer `-1`"},
      {R"({"before":null})", "missing field `document`"},
      {R"({"document":"d","after":null})", "invalid type: null"},
      {R"({"document":"d","quote":"q","before":null})", "invalid type: null"},
      {R"({"document":"d","quote":"q","after":1})", "invalid type: integer `1`"},
      {R"({"document":null,"quote":"q"})", "invalid type: null"},
      {R"({"document":"d","quote":"q","page":-1})", "invalid value: integer `-1`"},
      {R"({"document":"d","quote":"q","page":2.5})", "invalid type: floating point `2.5`"},
      {R"({"document":"d","quote":"q","page":1e2})", "invalid type: floating point"},
      {R"({"document":"d","quote":"q","rect":{"x":0,"y":0,"width":1}})", "missing field `height`"},
      {R"({"document":"d","quote":"q","rect":{"x":1e39,"y":0,"width":1,"height":1}})",
       "invalid value: floating point"},
      {R"({"document":"d","quote":"q","confidence":1e39})", "invalid value: floating point"},
      {R"({"document":"d","quote":"q","confidence":"0.9"})", "invalid type: string"},
      {R"({"document":"d","quote":"q","quote":"r"})", "duplicate field `quote`"},
      {R"({"document":"d","quote":"q","sheet":["a"]})", "invalid type: sequence"},
      {R"(["d","q"])", "invalid type: sequence"},
      {R"({"document":"d","quote":"q"} {})", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto p = parse_provenance(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << p.error().message;
  }
}

TEST(ProvenanceEquality, ComparesEveryMemberWithoutRounding) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*change)(Provenance&);
    bool equal;
  };
  // Each change touches one member of the copy. The confidence moves only from 0.91 to 0.92, so a
  // comparison that allowed a tolerance would be caught, while -0 and 0 count as equal under
  // ordinary float comparison.
  const Case cases[] = {
      {"nothing", [](Provenance&) {}, true},
      {"document case", [](Provenance& p) { p.document = "/SCANS/offer \"B\".pdf"; }, false},
      {"sheet absent", [](Provenance& p) { p.sheet.reset(); }, false},
      {"page", [](Provenance& p) { p.page = 4; }, false},
      {"confidence 0.92", [](Provenance& p) { p.confidence = 0.92f; }, false},
      {"x as -0 against 0", [](Provenance& p) { p.rect->x = -0.0f; }, true},
      {"rect absent", [](Provenance& p) { p.rect.reset(); }, false},
      {"picture", [](Provenance& p) { p.picture = "/cache/page-4.png"; }, false},
      {"after", [](Provenance& p) { p.span.after = " excl. VAT"; }, false},
      {"before", [](Provenance& p) { p.span.before = ""; }, false},
  };
  for (const auto& c : cases) {
    Provenance a = full();
    // The filled record has x at 0.25. It is set to 0 before the copy is taken, so that the -0
    // case differs from its partner in sign alone.
    a.rect->x = 0.0f;
    Provenance b = a;
    c.change(b);
    EXPECT_EQ(a == b, c.equal) << c.what;
  }
  Provenance a = full();
  a.confidence = nan;
  EXPECT_FALSE(a == a);  // a value that is not a number equals nothing, itself included
  Provenance b = full();
  b.rect->height = nan;
  // Here the value sits one level down, inside the optional rectangle, and != is used, which has
  // to agree with ==.
  EXPECT_NE(b, b);
}

// JSON has no way to write a value that is not a number, so this member does not survive the trip:
// it is set before writing and absent after reading.
TEST(ProvenanceJson, ANonFiniteConfidenceIsWrittenAsNullAndReadsBackAbsent) {
  Provenance p = full();
  p.confidence = std::numeric_limits<float>::quiet_NaN();
  const std::string text = json_text(p);
  EXPECT_NE(text.find(R"("confidence":null)"), std::string::npos) << text;
  auto back = parse_provenance(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->confidence.has_value());
}

TEST(SourceBlockJson, WritesBlocksAndHeldBlocks) {
  SourceBlock b{"blk-7", "/docs/a.md", 2, 10, 12, "Price: £5", std::nullopt};
  json::Writer w;
  write(w, std::vector<SourceBlock>{b});
  EXPECT_EQ(w.text(), R"([{"id":"blk-7","document":"/docs/a.md","position":2,"line_start":10,)"
                      R"("line_end":12,"text":"Price: £5","provenance":null}])");
  // Parses first and hands the root to read_source_blocks directly, without going through
  // json::read_text.
  auto doc = json::parse(w.text());
  ASSERT_TRUE(doc.has_value());
  auto back = read_source_blocks(doc->root());
  ASSERT_TRUE(back.has_value()) << back.error().describe();
  EXPECT_EQ(*back, std::vector<SourceBlock>{b});

  // A held block is written flat: the block's own keys come first and placed_by is added as the
  // last key of the same object. The nested provenance must be the same text that json_text gives
  // for it alone.
  b.provenance = full();
  json::Writer held;
  write(held, HeldBlock{b, PlacedBy::User});
  EXPECT_EQ(held.text(), R"({"id":"blk-7","document":"/docs/a.md","position":2,"line_start":10,)"
                         R"("line_end":12,"text":"Price: £5","provenance":)" +
                             json_text(*b.provenance) + R"(,"placed_by":"USER"})");
}

TEST(SourceBlockJson, ReadsAndRefuses) {
  struct Case {
    std::string text;
    std::string message;  // empty: reads
  };
  // Zero positions and lines and an empty text are all accepted, and provenance may be left out. A
  // fault inside the provenance surfaces with its own words, so {"document":"d"} there gives the
  // missing quote and nothing about the block around it.
  const Case cases[] = {
      {R"({"id":"a","document":"d","position":0,"line_start":0,"line_end":0,"text":"",)"
       R"("more":1})",
       ""},
      {R"({"id":"a","document":"d","position":0,"line_start":0,"line_end":0,"text":"",)"
       R"("provenance":{"document":"d","quote":"q"}})",
       ""},
      {R"({"id":"a","document":"d","position":0,"line_start":0,"line_end":0})",
       "missing field `text`"},
      {R"({"id":"a","document":"d","line_start":0,"line_end":0,"text":""})",
       "missing field `position`"},
      {R"({"id":"a","document":"d","position":-1,"line_start":0,"line_end":0,"text":""})",
       "invalid value: integer `-1`"},
      {R"({"id":"a","document":"d","position":0,"line_start":0.5,"line_end":0,"text":""})",
       "invalid type: floating point"},
      {R"({"id":"a","document":"d","position":0,"line_start":0,"line_end":0,"text":"",)"
       R"("provenance":{"document":"d"}})",
       "missing field `quote`"},
      {R"({"id":"a","id":"b","document":"d","position":0,"line_start":0,"line_end":0,)"
       R"("text":""})",
       "duplicate field `id`"},
      {R"({"id":1,"document":"d","position":0,"line_start":0,"line_end":0,"text":""})",
       "invalid type: integer `1`"},
  };
  for (const auto& c : cases) {
    auto b = json::read_text(c.text, read_source_block);
    if (c.message.empty()) {
      EXPECT_TRUE(b.has_value()) << c.text << ": " << b.error().describe();
    } else {
      ASSERT_FALSE(b.has_value()) << c.text;
      EXPECT_EQ(b.error().message.rfind(c.message, 0), 0u)
          << c.text << " gave: " << b.error().message;
    }
  }
  // Null is refused and does not stand for an empty list.
  auto list = json::read_text(R"(null)", read_source_blocks);
  EXPECT_FALSE(list.has_value());
}

// from_token answers an unknown word with nullopt, while the JSON reader turns it into a refusal
// that lists the tokens. Both compare case exactly, so neither "user" nor "Reader" is accepted.
TEST(PlacedByToken, ReadsOnlyItsTwoTokens) {
  EXPECT_EQ(from_token<PlacedBy>("USER"), PlacedBy::User);
  EXPECT_EQ(from_token<PlacedBy>("READER"), PlacedBy::Reader);
  EXPECT_EQ(from_token<PlacedBy>("user"), std::nullopt);
  auto bad = json::read_text(R"("Reader")", read_token<PlacedBy>);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "unknown variant `Reader`, expected `READER` or `USER`");
}

}  // namespace
}  // namespace parimonde::store::model
