/*
 * Tests the small parts the sheet guards are built from, each by itself on strings in memory:
 * measuring an XML part under a cap on single events, scanning raw attributes, decoding
 * references, reading counts leniently and strictly, and wording grid refusals. Most tests are
 * tables of an input and its expected answer, and a failure prints the case. The Bytes source
 * plays the part being read and sets both the piece size and the point where reading breaks, so
 * events split across reads and broken streams can be staged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ingest/sheets/capped_part.hpp"
#include "ingest/sheets/raw_attributes.hpp"
#include "ingest/sheets/sheet_refusals.hpp"

namespace parimonde::ingest {
namespace {

// 8 MiB, the most one event may span. The cases below sit exactly at it and one byte past, so it
// must equal the cap that Measured applies.
constexpr std::uint64_t kEvent = 8'388'608;

// Bytes in memory handed out in pieces of at most `piece`, failing after `fail_after`.
class Bytes : public XmlSource {
 public:
  // The default fail_after means the source does not break; it then ends with a read of 0 bytes.
  explicit Bytes(std::string bytes, std::size_t piece = 8192,
                 std::size_t fail_after = std::string::npos)
      : bytes_(std::move(bytes)), piece_(piece), fail_after_(fail_after) {}
  support::Result<std::size_t, std::string> read(std::span<char> out) override {
    // Tested before anything is handed out, so the bytes ahead of the break arrive first and the
    // following call fails.
    if (at_ >= fail_after_) return std::unexpected(std::string("the stream broke"));
    std::size_t n = std::min({out.size(), piece_, bytes_.size() - at_});
    // Shortens the last piece so that exactly fail_after bytes are delivered. With pieces of 100
    // and a break at 300, three reads succeed and the fourth fails.
    if (fail_after_ != std::string::npos) n = std::min(n, fail_after_ - at_);
    std::copy_n(bytes_.data() + at_, n, out.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_, fail_after_, at_ = 0;
};

// An event here is a run of text, a tag, a comment, a CDATA section, an instruction or a whole
// document type. The count starts again when one closes, so a part far larger than 8 MiB passes as
// long as no single event is.
TEST(Measured, TripsAtTheFirstEventPastEightMiB) {
  struct Case {
    const char* what;
    std::string bytes;
    bool trips;
  };
  // The markup around the value takes 8 bytes, 6 before it and 2 after, so the whole tag is
  // exactly the cap. The case with kEvent - 7 is one byte more.
  const std::string tag_of_cap = "<a b=\"" + std::string(kEvent - 8, 'x') + "\">";
  ASSERT_EQ(tag_of_cap.size(), kEvent);
  const std::string dtd = "<!DOCTYPE d [<!ENTITY e \"<x>\"><!ELEMENT d ANY>]>";
  const Case cases[] = {
      {"text run at the cap", std::string(kEvent, 'x'), false},
      {"text run one past", std::string(kEvent + 1, 'x'), true},
      {"tag at the cap", tag_of_cap + "<b/>", false},
      {"tag one past", "<a b=\"" + std::string(kEvent - 7, 'x') + "\">", true},
      // A ">" inside quotes does not end the tag, so the text after it is part of the tag.
      {"quoted > keeps the tag open", "<a b=\">" + std::string(kEvent, 'x') + "\">", true},
      {"quote closed, text restarts", "<a b='>'>" + std::string(kEvent - 1, 'x') + "<c/>", false},
      // A comment ends only at "-->", a CDATA section at "]]>".
      {"comment with > inside", "<!-- > -" + std::string(kEvent, 'x') + "-->", true},
      {"comment closed", "<!-- > -->" + std::string(kEvent, 'x'), false},
      {"cdata closed", "<![CDATA[ ]> ]]>" + std::string(kEvent, 'x'), false},
      {"instruction closed", "<?xml version='1.0'?>" + std::string(kEvent, 'x'), false},
      // The declarations nested in a document type's subset keep it one event.
      {"doctype is one event", dtd + std::string(kEvent, 'x'), false},
      {"doctype held open by its subset",
       "<!DOCTYPE d [<!ENTITY e \"" + std::string(kEvent, 'x') + "\">]>", true},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{8192}, std::size_t{7}}) {
      if (piece == 7 && c.bytes.size() > 100'000) continue;
      Bytes source(c.bytes, piece);
      // 64 MiB is well above all the inputs, so nothing but the event cap can trip.
      const auto size = measured_part(source, 64u << 20);
      EXPECT_EQ(size.tripped, c.trips) << c.what;
      // The byte total is compared just for parts that did not trip, since a tripped one is not
      // read to its end.
      if (!c.trips) {
        EXPECT_EQ(size.bytes, c.bytes.size()) << c.what;
      }
    }
  }
}

TEST(Measured, ShortEventsSplitAcrossReadsAndEveryReadAfterATripFails) {
  // Events split at every byte still close where they should.
  const std::string small =
      "<!--a-->"
      "<![CDATA[b]]>"
      "<?p q?>"
      "<!D <x> >"
      "<t a='>'>"
      "text";
  // With one byte per read, no delimiter such as "-->" or "]]>" arrives whole, so the scan has to
  // carry its state from one read to the next.
  Bytes pieces(small, 1);
  EXPECT_EQ(measured_part(pieces, 1000), (PartSize{small.size(), false}));

  Bytes source(std::string(kEvent + 100, 'x'));
  Measured measured(source, 64u << 20);
  std::vector<char> buffer(8192);
  support::Result<std::size_t, std::string> got = 0;
  // The body is empty because the condition does the reading; it stops at an error or at a read of
  // 0 bytes.
  while ((got = measured.read(buffer)) && *got > 0) {
  }
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kPastTheCap);
  EXPECT_TRUE(measured.tripped());
  // The error stays: a caller that reads on after a trip gets the same message, not more bytes.
  const auto again = measured.read(buffer);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kPastTheCap);
}

TEST(MeasuredPart, CountsAtMostOnePastTheCapAndStopsWhereAStreamBreaks) {
  Bytes exact(std::string(1000, 'x'));
  EXPECT_EQ(measured_part(exact, 1000), (PartSize{1000, false}));
  Bytes larger(std::string(5000, 'x'));
  // One past the cap is enough to tell a larger part from one of exactly 1,000 bytes, and the
  // remaining bytes need not be read.
  EXPECT_EQ(measured_part(larger, 1000), (PartSize{1001, false}));
  Bytes broken(std::string(5000, 'x'), 100, 300);
  // A break is not reported as an error here; the count is what arrived before it.
  EXPECT_EQ(measured_part(broken, 1000), (PartSize{300, false}));
}

TEST(RawAttributes, PairsAndMalformedPieces) {
  struct Item {
    std::string name, value;
    bool malformed;
  };
  struct Case {
    std::string region;
    std::vector<Item> items;
  };
  // A value without its closing quote runs to the end of the region. A malformed piece ends the
  // scan, so in " a=1 b='2'" the b is not reported at all.
  const Case cases[] = {
      {" a = 'one'  b=\"two", {{"a", "one", false}, {"b", "two", false}}},
      {" a='1' bare", {{"a", "1", false}, {"", "", true}}},
      {" a=1 b='2'", {{"", "", true}}},
      {" x y\"z = '3'", {{"x y\"z", "3", false}}},
      {"=''", {{"", "", false}}},
      {" \t\f\r\n", {}},
  };
  for (const auto& c : cases) {
    RawAttributes scan(c.region);
    std::vector<Item> got;
    while (auto a = scan.next())
      got.push_back({std::string(a->name), std::string(a->value), a->malformed});
    ASSERT_EQ(got.size(), c.items.size()) << c.region;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.items[i].name) << c.region;
      EXPECT_EQ(got[i].value, c.items[i].value) << c.region;
      EXPECT_EQ(got[i].malformed, c.items[i].malformed) << c.region;
    }
  }
  using K = RawValue::Kind;
  // The value comes back as written, with its reference undecoded; decoding is the work of
  // unescaped.
  EXPECT_EQ(raw_attribute(" table:name='a&amp;b'", "table:name").value, "a&amp;b");
  EXPECT_EQ(raw_attribute(" x='1' table:name='2'", "table:name").kind, K::found);
  EXPECT_EQ(raw_attribute(" name='1'", "table:name").kind, K::absent);
  // Everything up to the next "=" is a name, spaces and all.
  EXPECT_EQ(raw_attribute(" bare table:name='2'", "table:name").kind, K::absent);
  // Malformed is kept apart from absent: the wanted attribute stands behind a piece the scan
  // cannot pass, so its absence cannot be claimed.
  EXPECT_EQ(raw_attribute(" x=2 table:name='2'", "table:name").kind, K::malformed);
}

TEST(Unescaped, PredefinedEntitiesAndCharacterReferencesOnly) {
  // 51 is the decimal code of 3 and hex 34 that of 4. Refused are an entity XML does not
  // predefine, a bare ampersand, the surrogate D800, 1114112 (one past the last code point,
  // 0x10FFFF) and a byte that is not UTF-8.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a&amp;b", "a&b"},
      {"&lt;&gt;&apos;&quot;", "<>'\""},
      {"&#51;&#x34;", "34"},
      {"&nbsp;", std::nullopt},
      {"a & b", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&#1114112;", std::nullopt},
      {"\xff", std::nullopt},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unescaped(in), out) << in;
}

TEST(Largest, LenientNumbersFromBothScans) {
  // 2^64 does not fit and yields nothing, while 2^64 - 1 still does. Spaces around the digits, a
  // plus sign and references are accepted: "&#52;2" is a 4 followed by 2. A prefix must end in a
  // colon, so auniqueCount is a different name.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {" uniqueCount='-1'", std::nullopt},
      {" uniqueCount=''", std::nullopt},
      {" uniqueCount='18446744073709551616'", std::nullopt},
      {" uniqueCount='18446744073709551615'", 18446744073709551615u},
      {" uniqueCount=' 42 '", 42},
      {" uniqueCount='+7'", 7},
      {" uniqueCount='&#52;2'", 42},
      {" uniqueCount='x'", std::nullopt},
      // A repeated name is rejected by the parser but seen by the raw scan, and a prefixed
      // one by both; the largest claim decides.
      {" uniqueCount='3' uniqueCount='9'", 9},
      {" x:uniqueCount='11' uniqueCount='5'", 11},
      {" auniqueCount='50'", std::nullopt},
  };
  for (const auto& [region, out] : cases) EXPECT_EQ(largest(region, "uniqueCount"), out) << region;
}

TEST(CountAttribute, StrictFirstValueAndTheLargestClaim) {
  constexpr std::string_view kName = "table:number-columns-repeated";
  // Absent and unreadable are separate answers, so a caller can tell a missing attribute from one
  // whose number it cannot trust.
  const Count absent{}, unreadable{Count::Kind::unreadable, 0};
  auto value = [](std::uint64_t n) { return Count{Count::Kind::value, n}; };
  struct Case {
    std::string region;
    bool unescape;
    Count out;
  };
  // Stricter than largest: a leading space, trailing letters or an empty value make the count
  // unreadable. A reference is read when unescape is set, where "&#51;" is 3, and is unreadable
  // otherwise. With two readable claims under different prefixes, 3 and 9, the larger wins.
  const Case cases[] = {
      {" table:style-name='a'", false, absent},
      {" table:number-columns-repeated=' 3'", false, unreadable},
      {" table:number-columns-repeated='3x'", false, unreadable},
      {" table:number-columns-repeated=''", false, unreadable},
      {" table:number-columns-repeated='3' other:number-columns-repeated='9'", false, value(9)},
      {" table:number-columns-repeated='12'", false, value(12)},
      {" table:number-columns-repeated='&#51;'", false, unreadable},
      {" table:number-columns-repeated='&#51;'", true, value(3)},
      {" x=1 table:number-columns-repeated='3'", false, unreadable},
      // Only the prefixed relative makes a claim.
      {" foo:number-columns-repeated='4'", false, value(4)},
  };
  for (const auto& c : cases) EXPECT_EQ(count(c.region, kName, c.unescape), c.out) << c.region;
}

TEST(GridRefusal, BigGridCumulativeOrNothing) {
  // 2,000 * 1,000 is exactly 2,000,000 cells, which fits both the limit for one sheet and what is
  // left. With one cell less remaining, the refusal is about the running total.
  EXPECT_EQ(grid_refusal("S", 2000, 1000, 2'000'000), std::nullopt);
  EXPECT_EQ(grid_refusal("S", 2000, 1000, 1'999'999), sentence::cumulative("S"));
  EXPECT_NE(sentence::cumulative("S").find("more than 2000000 cells"), std::string::npos);
  // One cell over the limit for a single sheet is refused as a big grid however much remains.
  EXPECT_EQ(grid_refusal("S", 2'000'001, 1, kU64Max),
            sentence::big_grid("S", 2'000'001, 1, 2'000'001));
  // 2^32 * 2^32 is 2^64, which would wrap to 0 and pass as an empty grid. The product is held at
  // 2^64 - 1 instead, and that number appears in the sentence.
  const auto overflow = grid_refusal("S", 1ull << 32, 1ull << 32, 0);
  ASSERT_TRUE(overflow);
  EXPECT_NE(overflow->find("a grid of 18446744073709551615 cells"), std::string::npos);
  // 700,000 cells are under the 2,000,000 above, so this function just words the refusal; the
  // decision is the caller's.
  EXPECT_EQ(too_much_grid("Old", 70'000, 10),
            "the sheet Old has cells spread over 70000 rows and 10 columns, a grid of 700000 "
            "cells, which is more than this will lay out, so it has been left alone. That usually "
            "means a stray format in a cell nobody uses rather than a table anybody typed: "
            "selecting the empty rows and columns beyond the real table, deleting them, and "
            "saving again brings the sheet back to its real size.");
}

}  // namespace
}  // namespace parimonde::ingest
