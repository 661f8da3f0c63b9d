/*
 * XML text is fed to XmlPull, from a string or through an XmlSource, and the resulting events are
 * compared as short strings. show turns one event into such a string and the events helpers gather
 * them up to the end or the first error. The later tests cover the steps around the reader:
 * finding the encoding, splitting a tag's attribute region into pairs, and resolving references.
 * Event bodies and attribute values come out as written, so unescaping is a separate step with its
 * own checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ingest/documents/encoding_label.hpp"
#include "ingest/xml_attributes.hpp"
#include "ingest/xml_pull.hpp"
#include "ingest/xml_text.hpp"

namespace parimonde::ingest {
namespace {

// Gives a letter for the kind, then the name and body split by "|", so "<a x=\"1\">" reads as S(a|
// x="1") with the leading space kept. Eof and Error drop the body, so tests of an error's
// description look at the event itself.
std::string show(const XmlEvent& e) {
  auto with = [&](std::string_view tag) {
    return std::string(tag) + "(" + std::string(e.name) + "|" + std::string(e.body) + ")";
  };
  switch (e.kind) {
    case XmlKind::Start:
      return with("S");
    case XmlKind::End:
      return with("E");
    case XmlKind::Empty:
      return with("M");
    case XmlKind::Text:
      return with("T");
    case XmlKind::CData:
      return with("C");
    case XmlKind::Reference:
      return with("R");
    case XmlKind::Comment:
      return with("!");
    case XmlKind::Instruction:
      return with("?");
    case XmlKind::Declaration:
      return with("D");
    case XmlKind::Doctype:
      return with("DT");
    case XmlKind::Eof:
      return "EOF";
    case XmlKind::Error:
      return "ERR";
  }
  return "?";
}

// The closing Eof or Error is part of the list, so a test sees how the reading ended. The limit of
// 10000 calls keeps a reader that never ends from hanging the test.
std::vector<std::string> events(XmlPull& pull) {
  std::vector<std::string> out;
  for (int guard = 0; guard < 10000; ++guard) {
    const XmlEvent e = pull.next();
    out.push_back(show(e));
    if (e.kind == XmlKind::Eof || e.kind == XmlKind::Error) break;
  }
  return out;
}

// The reader lives only for this call; the result can outlast it because show copies names and
// bodies into strings of its own.
std::vector<std::string> events(std::string_view doc, XmlOptions options = {}) {
  XmlPull pull(doc, options);
  return events(pull);
}

using Events = std::vector<std::string>;

TEST(XmlPull, ReportsEachEventAsWritten) {
  struct Case {
    std::string_view doc;
    Events want;
  };
  // A reference splits the text around it and is reported by its bare name: "x &amp; y&#65;" gives
  // the text "x ", the reference amp, the text " y" and the reference #65.
  const Case cases[] = {
      {"<a x=\"1\">hi</a>", {"S(a| x=\"1\")", "T(|hi)", "E(a|)", "EOF"}},
      {"<w:p/><b  />", {"M(w:p|)", "M(b|  )", "EOF"}},
      {"<a>x &amp; y&#65;</a>",
       {"S(a|)", "T(|x )", "R(amp|)", "T(| y)", "R(#65|)", "E(a|)", "EOF"}},
      // A ">" inside a quoted value does not end the tag, and neither quote closes the other.
      {"<a t='x>\"y'/>", {"M(a| t='x>\"y')", "EOF"}},
      {"<?xml version=\"1.0\"?><!-- c > d --><![CDATA[<b>]]><?pi do it?>",
       {"D(| version=\"1.0\")", "!(| c > d )", "C(|<b>)", "?(pi| do it)", "EOF"}},
      {"<!DOCTYPE r [<!ENTITY e \"v\">]><r/>", {"DT(| r [<!ENTITY e \"v\">])", "M(r|)", "EOF"}},
      {"</a  >", {"ERR"}},                        // closes nothing
      {"<a></b>", {"S(a|)", "ERR"}},              // does not match
      {"<a>text", {"S(a|)", "T(|text)", "EOF"}},  // unclosed elements are not an error
      {"<a", {"ERR"}},
      {"<!-- open", {"ERR"}},
      {"<![CDATA[ open", {"ERR"}},
      {"<?pi open", {"ERR"}},
      {"<!ELEMENT x>", {"ERR"}},
      {"a & b", {"T(|a )", "ERR"}},
      {"&lt", {"ERR"}},
      {"", {"EOF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.doc), c.want) << c.doc;
}

TEST(XmlPull, OptionsExpandEmptyAndLeaveEndNamesUnchecked) {
  // With these options "<b x='1'/>" arrives as a start and an end, and "</c>" may close "a". Open
  // elements are still counted, which is why "</a>" after "<a/>" fails.
  const XmlOptions guard{.expand_empty = true, .check_end_names = false};
  EXPECT_EQ(events("<a><b x='1'/></c>", guard),
            (Events{"S(a|)", "S(b| x='1')", "E(b|)", "E(c|)", "EOF"}));
  // Still an error: an end tag with nothing open.
  EXPECT_EQ(events("<a/></a>", guard), (Events{"S(a|)", "E(a|)", "ERR"}));
}

TEST(XmlPull, AnErrorIsRepeatedAndDescribed) {
  XmlPull pull("<a></b>");
  pull.next();
  const XmlEvent e = pull.next();
  ASSERT_EQ(e.kind, XmlKind::Error);
  // "<a>" fills bytes 0 to 2, so 3 is where the unmatched end tag begins.
  EXPECT_EQ(e.body, "an end tag does not match its start tag at byte 3");
  // The error is final: a further call does not move on past the bad tag.
  EXPECT_EQ(pull.next().kind, XmlKind::Error);
}

// Hands out a document a few bytes at a time, then fails or ends.
class Trickle : public XmlSource {
 public:
  // `step` is the most that one read returns. An empty `failure` means the source simply ends.
  Trickle(std::string doc, std::size_t step, std::string failure = {})
      : doc_(std::move(doc)), step_(step), failure_(std::move(failure)) {}
  support::Result<std::size_t, std::string> read(std::span<char> out) override {
    // The failure comes only once the whole document has been handed out, so the reader has
    // already received everything before it.
    if (at_ == doc_.size() && !failure_.empty()) return std::unexpected(failure_);
    // At the end the remaining length is 0, so the read returns 0, which marks the end of the
    // input.
    const std::size_t n = std::min({out.size(), step_, doc_.size() - at_});
    std::copy_n(doc_.data() + at_, n, out.data());
    at_ += n;
    return n;
  }

 private:
  std::string doc_;
  std::size_t step_;
  std::string failure_;
  std::size_t at_ = 0;
};

TEST(XmlPull, ASourceReadInPiecesGivesTheSameEvents) {
  std::string doc = "\xEF\xBB\xBF<?xml version='1.0'?><r>";
  // The text after the reference runs from 0 to 6 letters with i % 7, so tags and references keep
  // shifting against the read boundaries, and with 0 letters no text follows the reference.
  for (int i = 0; i < 3000; ++i) {
    doc += "<c n=\"" + std::to_string(i) + "\">t&lt;" +
           std::string(static_cast<std::size_t>(i % 7), 'x') + "</c><!-- -- --><e/>";
  }
  doc += "<![CDATA[" + std::string(20000, 'd') + "]]></r>";
  // Reading from one string sets the expected list for the piecewise reads.
  const Events whole = events(doc);
  // A step of 1 splits every multi-byte token, the byte-order mark included; 3 hands over the mark
  // in one read but cuts across later tokens.
  for (std::size_t step : {1, 3, 8192}) {
    Trickle source(doc, step);
    XmlPull pull(source);
    EXPECT_EQ(events(pull), whole) << step;
  }
}

TEST(XmlPull, AFailingSourceIsAnErrorEventWithItsDescription) {
  // The 12 bytes arrive as "<a>s", "ome " and "text", and the fourth read fails. The text might
  // have gone on, so it is not reported as an event of its own.
  Trickle source("<a>some text", 4, "an XML event past the cap");
  XmlPull pull(source);
  EXPECT_EQ(show(pull.next()), "S(a|)");
  const XmlEvent e = pull.next();  // the text run is cut by the failure
  ASSERT_EQ(e.kind, XmlKind::Error);
  // The source's message is passed on unchanged, without the byte position that the reader adds to
  // its own errors.
  EXPECT_EQ(e.body, "an XML event past the cap");
}

TEST(XmlPull, EncodingFromByteOrderMarkOrDeclaration) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view doc;
    std::string_view encoding;
  };
  // The sv suffix keeps the NUL bytes of the UTF-16 rows; a plain literal would end at the first
  // one. Labels ignore case and outer spaces, so " Latin1 " gives windows-1252, and an unknown
  // label leaves UTF-8.
  const Case cases[] = {
      {"<a/>", "UTF-8"},
      {"\xEF\xBB\xBF<a/>", "UTF-8"},
      {"\xFF\xFE<\0a\0/\0>\0"sv, "UTF-16LE"},
      {"\xFE\xFF\0<\0a"sv, "UTF-16BE"},
      {"<\0?\0x\0m\0l\0"sv, "UTF-16LE"},
      {"<?xml version='1.0' encoding='UTF-16'?><a/>", "UTF-16LE"},
      {"<?xml version=\"1.0\" encoding=\" Latin1 \"?><a/>", "windows-1252"},
      {"<?xml version='1.0' encoding='no-such-thing'?><a/>", "UTF-8"},
      // A byte-order mark settles it; the declaration cannot change it.
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='utf-16'?><a/>", "UTF-8"},
  };
  for (const auto& c : cases) {
    XmlPull pull(c.doc);
    // The encoding is settled while reading, so the reader must first get past the declaration.
    // Short rows such as "<a/>" end after two events, so the third call also goes past Eof.
    for (int i = 0; i < 3; ++i) pull.next();
    EXPECT_EQ(pull.encoding(), c.encoding) << c.doc;
  }
  // The mark itself is no text.
  EXPECT_EQ(events("\xEF\xBB\xBF<a/>"), (Events{"M(a|)", "EOF"}));
}

TEST(XmlPull, EncodingLabels) {
  EXPECT_EQ(encoding_for_label("utf8"), "UTF-8");
  EXPECT_EQ(encoding_for_label("\tUTF-8 "), "UTF-8");
  EXPECT_EQ(encoding_for_label("ISO-8859-1"), "windows-1252");
  EXPECT_EQ(encoding_for_label("Shift_JIS"), "Shift_JIS");
  // A known label can map to "replacement", which differs from an unknown one such as "utf-7",
  // where there is no result.
  EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

TEST(XmlAttributes, PairsMalformedPiecesAndRepeats) {
  // A malformed piece is written as BAD and the loop goes on, so the lists also show where reading
  // picks up again.
  auto read = [](std::string_view region) {
    Events out;
    XmlAttributes attributes(region);
    while (auto a = attributes.next()) {
      out.push_back(a->malformed ? "BAD" : std::string(a->name) + "=" + std::string(a->value));
    }
    return out;
  };
  // White space around "=" and both kinds of quote are accepted, and "&amp;" stays escaped in the
  // value.
  EXPECT_EQ(read(" r:id = 'a&amp;b'\tw:val=\"2\" "), (Events{"r:id=a&amp;b", "w:val=2"}));
  // An unquoted value spoils only its own piece; the pair after it is still read.
  EXPECT_EQ(read(" a=1 b='2'"), (Events{"BAD", "b=2"}));
  EXPECT_EQ(read(" bare c='3'"), (Events{"BAD", "c=3"}));
  // The first of two equal names wins and the repeat is malformed. Names are compared with case,
  // so "A" is not a repeat of "a".
  EXPECT_EQ(read(" a='1' a='2' A='3'"), (Events{"a=1", "BAD", "A=3"}));
  EXPECT_EQ(read(" a='open"), (Events{"BAD"}));
  EXPECT_EQ(read(" ='x' b='y'"), (Events{"BAD", "b=y"}));
  // k0 to k39 are 40 different names, and the repeated k7 makes piece 41. The repeat must be
  // noticed even with 32 names between the two.
  std::string many;
  for (int i = 0; i < 40; ++i) many += " k" + std::to_string(i) + "='v'";
  many += " k7='again'";
  const Events got = read(many);
  ASSERT_EQ(got.size(), 41u);
  EXPECT_EQ(got.back(), "BAD");
}

TEST(XmlText, ReferencesAndUnescaping) {
  EXPECT_EQ(local_name("w:pStyle"), "pStyle");
  // Only the part up to the first colon is removed.
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name("p"), "p");
  struct Case {
    std::string_view name;
    std::optional<std::string> want;
  };
  // Numbers work in decimal and in hex after a small "x", so #65 and #x41 both give "A". Zero, the
  // surrogate D800 and 110000, one past the last code point, have no result, nor do names outside
  // XML's five predefined ones.
  const Case cases[] = {
      {"lt", "<"},
      {"gt", ">"},
      {"amp", "&"},
      {"apos", "'"},
      {"quot", "\""},
      {"#65", "A"},
      {"#x41", "A"},
      {"#x2014", "\u2014"},
      {"#x1F600", "\U0001F600"},
      {"#0", std::nullopt},
      {"#xD800", std::nullopt},
      {"#x110000", std::nullopt},
      {"#X41", std::nullopt},
      {"#", std::nullopt},
      {"nbsp", std::nullopt},
      {"AMP", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_reference(c.name), c.want) << c.name;
  EXPECT_EQ(xml_unescape("a&amp;b&#x20;c"), "a&b c");
  EXPECT_EQ(xml_unescape("plain"), "plain");
  // One unknown reference or bare "&" fails the whole string; no partly unescaped text comes back.
  EXPECT_EQ(xml_unescape("a&nbsp;"), std::nullopt);
  EXPECT_EQ(xml_unescape("a & b"), std::nullopt);
}

}  // namespace
}  // namespace parimonde::ingest
