// The shared report words: values rendered, keys humanised, passages kept within a table
// row, media paths shortened, and the ranked order and citations of the candidates.
#include "export/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "export/input.hpp"

namespace parimonde::exporting {
namespace {

using store::model::AttributeValue;
using store::model::AttrValue;
using store::model::Provenance;

// The one value whose negation does not fit its own type, used below to test every path that
// prints a sign and a magnitude.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Render, EveryKindInWords) {
  struct Case {
    AttrValue value;
    std::string_view text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The numbers straddle 1e15, where the whole-number path ends, and no exponent may appear on
  // either side. Yen round to whole units with halves away from zero: 149 gives 1 and -150 gives
  // -2. The most negative duration is 9223372036854775808 seconds, or 153722867280912930 minutes
  // and 8 seconds.
  for (const Case& c : std::initializer_list<Case>{
           {AttrValue::number(3.0), "3"},
           {AttrValue::number(0.1), "0.1"},
           {AttrValue::number(-0.0), "0"},
           {AttrValue::number(-7), "-7"},
           {AttrValue::number(2.5), "2.5"},
           {AttrValue::number(1e15), "1000000000000000"},
           {AttrValue::number(123456789012345.6), "123456789012345.6"},
           {AttrValue::number(nan), "NaN"},
           {AttrValue::number(inf), "inf"},
           {AttrValue::number(-inf), "-inf"},
           {AttrValue::duration(-75), "-1:15"},
           {AttrValue::duration(7200), "120:00"},
           {AttrValue::duration(59), "0:59"},
           {AttrValue::duration(kMin), "-153722867280912930:08"},
           {AttrValue::currency(-1250, "GBP"), "-£12.50"},
           {AttrValue::currency(1200, "GBP"), "£12"},
           {AttrValue::currency(99, "USD"), "$0.99"},
           {AttrValue::currency(99, "CHF"), "CHF 0.99"},
           {AttrValue::currency(-5, "EUR"), "-€0.05"},
           {AttrValue::currency(-123456, "SEK"), "-SEK 1,234.56"},
           {AttrValue::currency(123456, "JPY"), "¥1,235"},
           {AttrValue::currency(149, "JPY"), "¥1"},
           {AttrValue::currency(-150, "JPY"), "-¥2"},
           {AttrValue::currency(kMin, "GBP"), "-£92,233,720,368,547,758.08"},
           {AttrValue::currency(kMin, "CHF"), "-CHF 92,233,720,368,547,758.08"},
           {AttrValue::currency(kMin, "JPY"), "-¥92,233,720,368,547,758"},
           {AttrValue::currency(std::numeric_limits<std::int64_t>::max(), "JPY"),
            "¥92,233,720,368,547,758"},
           {AttrValue::boolean(true), "Yes"},
           {AttrValue::boolean(false), "No"},
           {AttrValue::rating(4, 5), "4/5"},
           {AttrValue::date("2026-03-01"), "2026-03-01"},
           {AttrValue::url("https://example.org"), "https://example.org"},
       }) {
    EXPECT_EQ(render(c.value), c.text) << c.text;
  }
}

TEST(Humanise, SpacesTheKeyAndUpperCasesItsFirstCharacter) {
  EXPECT_EQ(humanise("read_from"), "Read from");
  EXPECT_EQ(humanise("floor-area_m2"), "Floor area m2");
  // One character may become two in upper case, so the first cannot simply be replaced in place.
  EXPECT_EQ(humanise("ßig"), "SSig");
  EXPECT_EQ(humanise("élan"), "Élan");
  EXPECT_EQ(humanise(""), "");
  // White space at the ends shrinks to one space but is not trimmed, and the em space U+2003
  // counts as white space.
  EXPECT_EQ(flatten(" a\n\t b\u2003c "), " a b c ");
  EXPECT_EQ(comparable_name("Flat 3B"), comparable_name("flat-3b"));
  // The numero sign is neither letter nor digit and is dropped along with the space, while `ß`
  // survives lower-casing.
  EXPECT_EQ(comparable_name("Straße №5"), "straße5");
}

// The three passages go in reading order: the words before, the quote and the words after.
Provenance read_in(std::string document, std::string before, std::string quote, std::string after) {
  Provenance p;
  p.document = std::move(document);
  p.span = {std::move(before), std::move(quote), std::move(after)};
  return p;
}

TEST(PassageParts, KeepTheContextOfATableWithinItsRow) {
  // The extension is matched in any letter case.
  for (const char* document : {"/d/rows.csv", "/d/ROWS.Tsv", "list.json"}) {
    // The row before ends in CR LF and both characters must go, leaving `c,`. The row after is cut
    // at its line break, leaving `,d`.
    const auto p = passage_parts(read_in(document, "a,b\r\nc,", "12", ",d\ne"));
    EXPECT_EQ(p.before, "c,") << document;
    EXPECT_EQ(p.quote, "12") << document;
    EXPECT_EQ(p.after, ",d") << document;
  }
  // None of these has a table's extension: `.csv` is a name that starts with its dot, and in
  // `/d.csv/notes` the dot belongs to a folder. The line breaks therefore stay.
  for (const char* document : {"/d/.csv", "/d/report.pdf", "/d.csv/notes"}) {
    const auto p = passage_parts(read_in(document, "a,b\nc,", "12", ",d\ne"));
    EXPECT_EQ(p.before, "a,b\nc,") << document;
    EXPECT_EQ(p.after, ",d\ne") << document;
  }
}

TEST(WordsOf, PrefersTheOverrideThenTheDocumentsOwnWords) {
  AttributeValue v;
  v.value = AttrValue::currency(120000, "GBP");
  EXPECT_EQ(words_of(v), "£1,200");
  // A quote of spaces alone counts as none, so the words on either side are joined instead.
  v.provenance = read_in("/d/ad.pdf", "£1,200", "   ", " per month");
  EXPECT_EQ(words_of(v), "£1,200 per month");
  // The no-break space is trimmed like an ordinary one.
  v.provenance->span.quote = "\u00a0£1,150 pcm ";
  EXPECT_EQ(words_of(v), "£1,150 pcm");
  // With all three parts blank there are no words to take from the document, so the value itself
  // is rendered.
  v.provenance->span = {" ", "", "\n"};
  EXPECT_EQ(words_of(v), "£1,200");
  // The override wins although the provenance is still set: 90 seconds read 1:30.
  v.user_override = AttrValue::duration(90);
  EXPECT_EQ(words_of(v), "1:30");
}

TEST(PortableMediaPath, StartsAtTheFolderNamedAfterTheCandidate) {
  struct Case {
    std::string_view title, path, portable;
  };
  // Where two folders match the title, the deeper one is taken. `***` has no letters or digits and
  // so matches `--`. The `..` is dropped rather than resolved, which is why `Flat` stays, and the
  // component that is not UTF-8 is skipped.
  for (const Case& c : std::initializer_list<Case>{
           {"Flat 3B", "/home/ann/flats/Flat 3B/photos/kitchen.jpg", "Flat 3B/photos/kitchen.jpg"},
           {"Flat 3B", "/tmp/kitchen.jpg", "kitchen.jpg"},
           {"flat-3b", "/x/FLAT_3B/a/FLAT 3B/b.jpg", "FLAT 3B/b.jpg"},
           {"***", "/a/--/b/c.jpg", "--/b/c.jpg"},
           {"Flat", "/a/./Flat/../b.jpg", "Flat/b.jpg"},
           {"Flat", "/a/\xff/b.jpg", "b.jpg"},
           {"Flat", "/", "/"},
           {"Flat", "", ""},
       }) {
    EXPECT_EQ(portable_media_path(c.title, c.path), c.portable) << c.path;
  }
  // A title without letters or digits matches the last component that has none either.
  EXPECT_EQ(portable_media_path("***", "/a/--/b.jpg/__"), "__");
}

store::Candidate candidate(std::string id, store::model::AttributeList attributes = {}) {
  store::Candidate c;
  c.id = kernel::CandidateId(id);
  c.title = "title of " + id;
  c.attributes = std::move(attributes);
  return c;
}

TEST(OrderedAndCited, FollowTheRankingAndLabelWithoutGaps) {
  AttributeValue quoted;
  quoted.provenance = read_in("a.pdf", "", "12 m²", "");
  // It has a provenance but no words, so it must not be given a label.
  AttributeValue blank = quoted;
  blank.provenance->span = {" ", "\t", ""};
  AttributeValue overridden = quoted;
  overridden.user_override = AttrValue::text("13 m²");
  // Words before the value alone are enough for a citation, even with an empty quote.
  AttributeValue context = quoted;
  context.provenance->span = {"rent ", "", ""};

  // Of these attributes only the area of c-a and the rent of c-c can be cited; `zone` has no
  // provenance at all.
  const std::vector<store::Candidate> candidates{
      candidate("c-a", {{"area", quoted}, {"rent", blank}}), candidate("c-b"),
      candidate("c-c", {{"area", overridden}, {"rent", context}, {"zone", {}}})};
  kernel::Ranking ranking;
  // c-gone is ranked but is not among the candidates, so it must drop out without disturbing c-c,
  // which shares its row.
  ranking.rows.push_back({{kernel::CandidateId("c-c"), kernel::CandidateId("c-gone")}, 1, 2});
  ranking.rows.push_back({{kernel::CandidateId("c-a")}, 3, 3});
  const ExportInput input{.name = "n", .ranking = ranking, .candidates = candidates};
  const Ordered order = input.ordered();
  ASSERT_EQ(order.ranked.size(), 2u);
  EXPECT_EQ(order.ranked[0].second->id.text(), "c-c");
  // The order points into the ranking passed in instead of copying its rows, so the ranking has to
  // outlive it.
  EXPECT_EQ(order.ranked[0].first, &ranking.rows[0]);
  EXPECT_EQ(order.ranked[1].second->id.text(), "c-a");
  ASSERT_EQ(order.unranked.size(), 1u);
  // c-b is in no row of the ranking and is therefore kept apart instead of being lost.
  EXPECT_EQ(order.unranked[0]->id.text(), "c-b");

  const std::vector<const store::Candidate*> listed{order.ranked[0].second, order.ranked[1].second,
                                                    order.unranked[0]};
  // Keys come in the order they are first met, and c-c, listed first, already has all three.
  EXPECT_EQ(attribute_keys(listed), (std::vector<std::string>{"area", "rent", "zone"}));
  const auto sources = cited(listed);
  // S1 is the rent of c-c and S2 the area of c-a. The attributes passed over between them use up
  // no number.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].label, "S1");
  EXPECT_EQ(sources[0].key, "rent");
  EXPECT_EQ(sources[1].label, "S2");
  EXPECT_EQ(sources[1].candidate->id.text(), "c-a");
  EXPECT_EQ(reference(sources, kernel::CandidateId("c-a"), "area", quoted), "a.pdf \u00b7 S2");
  // The override removes both the locator and the label, so there is nothing to refer to.
  EXPECT_EQ(reference(sources, kernel::CandidateId("c-c"), "area", overridden), std::nullopt);
  AttributeValue typed;
  typed.source_ref = "C:\\notes\\p1.txt";
  // Without a provenance the typed reference is returned as it stands, folders included.
  EXPECT_EQ(reference(sources, kernel::CandidateId("c-b"), "zone", typed), "C:\\notes\\p1.txt");
}

}  // namespace
}  // namespace parimonde::exporting
