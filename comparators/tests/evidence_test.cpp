// What a host shows of a candidate: the sense of each media kind, the body a slice lets
// through, a file as a holding, and how the evidence and file kinds read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comparators/answers.hpp"
#include "comparators/serve.hpp"
#include "store/candidate.hpp"

namespace parimonde::comparators {
namespace {

namespace json = support::json;
using store::model::MediaKind;

// Treated as plain text here: it goes into holding() as the digest and is expected back unchanged
// in the holding and in the serialised reply.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Sets just the value and its source, so the remaining members keep their defaults. Those defaults
// are what the body test spells out as the null source_ref, provenance, confidence and
// user_override, and as the UNREVIEWED state.
store::model::AttributeValue attribute(store::model::AttrValue value,
                                       store::model::ValueSource source) {
  store::model::AttributeValue a;
  a.value = std::move(value);
  a.source = source;
  return a;
}

// Without text, subtitle and content stay unset, which lets the body test tell a missing member
// from one the slice holds back. The quotes inside the title make every body that shows it also
// prove JSON escaping.
store::Candidate candidate(bool with_text) {
  store::Candidate c;
  c.id = kernel::CandidateId("cand-1");
  c.title = "Lamp \"A\"";
  if (with_text) {
    c.subtitle = "brass";
    c.content = "Tall, warm light.";
  }
  // Price is put before height, which is not alphabetical, and the body must keep that order:
  // attributes are written as an array of name and value pairs, while the keys of the body object
  // itself are sorted.
  c.attributes = {
      {"price", attribute(store::model::AttrValue::currency(1999, "EUR"), store::model::ValueSource::User)},
      {"height", attribute(store::model::AttrValue::number(1.5), store::model::ValueSource::Imported)},
  };
  return c;
}

// Slices are compared through the written text, so key order, escaping and number format all count
// and not just the values.
std::string body_text(const store::Candidate& c, std::vector<Sense> slice) {
  return json::write(evidence_body(c, slice));
}

// Holds the mapping in sense_of and the gate in fetchable to the same table: a kind may be fetched
// when the slice contains the sense it belongs to. Image, audio and video map one to one, text and
// documents share Text, and anything else falls under Files.
TEST(Evidence, EachMediaKindBelongsToOneSenseAndNoneToFigures) {
  const struct {
    MediaKind kind;
    Sense sense;
  } table[] = {{MediaKind::Image, Sense::Image}, {MediaKind::Audio, Sense::Audio},
               {MediaKind::Video, Sense::Video}, {MediaKind::Text, Sense::Text},
               {MediaKind::Document, Sense::Text}, {MediaKind::Other, Sense::Files}};
  // Figures sits in both slices, so the one difference between the accepted and the refused call
  // is the row's own sense. That shows Figures by itself opens no media file of any kind in the
  // table.
  for (const auto& row : table) {
    EXPECT_EQ(sense_of(row.kind), row.sense);
    EXPECT_TRUE(fetchable(std::vector{Sense::Figures, row.sense}, row.kind));
    EXPECT_FALSE(fetchable(std::vector{Sense::Figures}, row.kind));
  }
  // A document is text: without TEXT in the slice it is no holding, however else it asks.
  EXPECT_FALSE(fetchable(std::vector{Sense::Image, Sense::Files, Sense::Figures},
                         MediaKind::Document));
}

// Text lets through title, subtitle and content; Figures lets through the attributes. The media
// senses and Files add nothing to the body, since files travel as holdings, so a slice of those
// alone gives an empty object.
TEST(Evidence, TheBodyShowsWhatTheSliceLetsThroughWithItsKeysInByteOrder) {
  // The shared expected text for both attributes. Currency keeps integer minor units, 1999 with
  // the code EUR, while the plain number is written as 1.5. Unset members appear as null and are
  // not dropped.
  const std::string attributes =
      R"([["price",{"value":{"type":"currency","value":{"minor_units":1999,"code":"EUR"}},)"
      R"("source":"USER","source_ref":null,"provenance":null,"confidence":null,)"
      R"("review_state":"UNREVIEWED","user_override":null}],["height",{"value":{"type":"number",)"
      R"("value":1.5},"source":"IMPORTED","source_ref":null,"provenance":null,"confidence":null,)"
      R"("review_state":"UNREVIEWED","user_override":null}]])";
  // The second and third full bodies differ in slice order and in an added Image, yet expect the
  // same text, so neither the order of the slice nor an unrelated sense may change the output.
  const struct {
    bool with_text;
    std::vector<Sense> slice;
    std::string body;
  } cases[] = {
      {true, {Sense::Image}, "{}"},
      {true, {Sense::Audio, Sense::Video, Sense::Files}, "{}"},
      {true, {}, "{}"},
      {true, {Sense::Text, Sense::Figures},
       R"({"attributes":)" + attributes +
           R"(,"content":"Tall, warm light.","subtitle":"brass","title":"Lamp \"A\""})"},
      {true, {Sense::Figures, Sense::Image, Sense::Text},
       R"({"attributes":)" + attributes +
           R"(,"content":"Tall, warm light.","subtitle":"brass","title":"Lamp \"A\""})"},
      {false, {Sense::Text, Sense::Figures},
       R"({"attributes":)" + attributes + R"(,"title":"Lamp \"A\""})"},
      {false, {Sense::Text}, R"({"title":"Lamp \"A\""})"},
      {true, {Sense::Figures}, R"({"attributes":)" + attributes + "}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(body_text(candidate(c.with_text), c.slice), c.body) << c.body;

  // An empty attribute list still writes its key with an empty array, whereas an absent subtitle
  // or content leaves its key out. A reader can therefore tell "no figures" from "figures not in
  // the slice".
  store::Candidate bare = candidate(false);
  bare.attributes.clear();
  EXPECT_EQ(body_text(bare, {Sense::Figures}), R"({"attributes":[]})");
}

TEST(Evidence, AFileIsCalledByTheLastNameOfItsStoredPath) {
  // A trailing slash is ignored, so the directory path still yields "lamps". A path ending in ".."
  // or made of just "/" has no last name and comes back whole. Bytes that are not UTF-8 become
  // U+FFFD: the two stray bytes \xff\xfe give two marks, while the cut-off sequence \xe2\x82 gives
  // one.
  const struct {
    std::string path;
    std::string called;
  } cases[] = {
      {"/home/ada/lamps/brass.jpg", "brass.jpg"},
      {"/home/ada/lamps/", "lamps"},
      {"relative.txt", "relative.txt"},
      {"/home/ada/bad\xff\xfe.jpg", "bad\uFFFD\uFFFD.jpg"},
      {"/home/ada/..", "/home/ada/.."},
      {"/home/\xe2\x82/..", "/home/\uFFFD/.."},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(called(c.path), c.called) << c.path;

  // Of the stored path just the last name reaches the holding, so the host's directories are not
  // shown to a judge. The sense is derived from the media kind.
  const serve::Holding h = holding("/home/ada/Clip 1.mov", 262144, kHash, MediaKind::Video);
  EXPECT_EQ(h, (serve::Holding{kHash, 262144, "Clip 1.mov", Sense::Video}));
  // An empty object as body keeps the focus on the envelope: the field order, the upper-case sense
  // names and the holding's four keys.
  const serve::Reply reply{serve::Reply::Evidence{"cand-1", {Sense::Video}, json::Value::object(), {h}}};
  EXPECT_EQ(reply.serialize(), R"({"reply":"evidence","of":"cand-1","slice":["VIDEO"],"body":{},)"
                               R"("holdings":[{"hash":")" +
                                   kHash + R"(","size":262144,"called":"Clip 1.mov","sense":"VIDEO"}]})");
}

// Folds both results of a read into one string, the error's description or the ask written back,
// so a table can list either in the same column. Writing an ask can itself fail, hence the extra
// check.
std::string ask_outcome(const std::string& text) {
  auto ask = serve::Ask::deserialize(text);
  if (!ask) return ask.error().describe();
  std::string out;
  EXPECT_TRUE(ask->serialize(out));
  return out;
}

// Counterpart of ask_outcome; a reply serialises straight to a string, so there is no second
// failure to check.
std::string reply_outcome(const std::string& text) {
  auto reply = serve::Reply::deserialize(text);
  return reply ? reply->serialize() : reply.error().describe();
}

// In the array form the first element names the kind and the rest are its fields by position. The
// reported length leaves the name out: a piece ask with "L-1", "h" and 0 has length 3 of 4. The
// column is that of the closing bracket, as in column 18 for the 18-character evidence ask.
TEST(Evidence, ArrayFormsNameTheirExpectedLength) {
  // The row with length 5 is about the nested holding, not the reply: the reply has its four
  // fields, but the holding inside carries an extra "x", and column 45 is the bracket that closes
  // it.
  const struct {
    bool ask;
    std::string text;
    std::string outcome;
  } cases[] = {
      {true, R"(["evidence","L-1"])",
       "invalid length 1, expected struct variant Ask::Evidence with 2 elements at line 1 column 18"},
      {true, R"(["blob","L-1"])",
       "invalid length 1, expected struct variant Ask::Blob with 2 elements at line 1 column 14"},
      {true, R"(["pieces"])",
       "invalid length 0, expected struct variant Ask::Pieces with 2 elements at line 1 column 10"},
      {true, R"(["piece","L-1","h",0])",
       "invalid length 3, expected struct variant Ask::Piece with 4 elements at line 1 column 21"},
      {false, R"(["evidence","a",[]])",
       "invalid length 2, expected struct variant Reply::Evidence with 4 elements at line 1 column 19"},
      {false, R"(["blob","h"])",
       "invalid length 1, expected struct variant Reply::Blob with 2 elements at line 1 column 12"},
      {false, R"(["pieces"])",
       "invalid length 0, expected struct variant Reply::Pieces with 1 element at line 1 column 10"},
      {false, R"(["piece","h",0])",
       "invalid length 2, expected struct variant Reply::Piece with 3 elements at line 1 column 15"},
      {false, R"(["evidence","a",[],{},[["h",1,"c","TEXT","x"]]])",
       "invalid length 5, expected 4 elements in sequence at line 1 column 45"},
      // Whole array forms read, a holding among them.
      {true, R"(["piece","L-1","h",7,262145])",
       R"({"ask":"piece","lease":"L-1","hash":"h","at":7,"length":262145})"},
      {false, R"(["evidence","a",["TEXT"],{"title":"A"},[["h",3,"a.txt","TEXT"]]])",
       R"({"reply":"evidence","of":"a","slice":["TEXT"],"body":{"title":"A"},)"
       R"("holdings":[{"hash":"h","size":3,"called":"a.txt","sense":"TEXT"}]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ask ? ask_outcome(c.text) : reply_outcome(c.text), c.outcome) << c.text;
}

// Reading checks the width of the field and nothing more. The offset is a u64 and the length a
// u32, so 4294967296 is one too many for a length, while the largest u64 is a fine offset.
TEST(Evidence, OffsetsAndLengthsReadWhateverFitsTheirField) {
  // Serves as the start of each input and of the accepted row's expected output. It is 40
  // characters long, which the columns build on: in "at":-1 the number ends at 40 + 7 = 47.
  const std::string piece = R"({"ask":"piece","lease":"L-1","hash":"h",)";
  // The accepted row gives length before at and expects them back as at, then length: keys are
  // read in any order but written in field order.
  const struct {
    std::string fields;
    std::string outcome;
  } cases[] = {
      {R"("at":0,"length":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 66"},
      {R"("at":-1,"length":0})", "invalid value: integer `-1`, expected u64 at line 1 column 47"},
      {R"("at":1.5,"length":0})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 48"},
      {R"("at":0,"length":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 59"},
      // Above what a host serves in one piece, yet it fits the field.
      {R"("length":262145,"at":18446744073709551615})",
       piece + R"("at":18446744073709551615,"length":262145})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask_outcome(piece + c.fields), c.outcome) << c.fields;
  // The same range check must hold deep inside a reply, here for a piece in a chunked list, and
  // the column still counts from the start of the whole text.
  EXPECT_EQ(reply_outcome(R"({"reply":"pieces","chunked":{"whole":"w","size":1,)"
                          R"("pieces":[{"hash":"p","length":-1}]}})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 83");
}

}  // namespace
}  // namespace parimonde::comparators
