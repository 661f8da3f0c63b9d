// Annotations: the canonical written form, what the reader takes and what it refuses.
#include "store/model/annotation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::store::model {
namespace {

// Takes the whole path from text to record, so a case can fail either in the JSON syntax or in the
// annotation's own reader.
json::Result<Annotation> parse(std::string_view text) {
  return json::read_text(text, Annotation::deserialize);
}

// Wraps a subject and a locus into an otherwise plain annotation text.
std::string note_with(std::string_view subject, std::string_view locus) {
  // The two parts are pasted in unquoted and unchecked, so a case can pass a bare string or a
  // malformed object where an object belongs. The surrounding keys stand in the written order, so
  // canonical parts give a canonical whole. The created value is larger than 32 bits can hold.
  return std::string(R"({"id":"note-1","subject":)") + std::string(subject) + R"(,"locus":)" +
         std::string(locus) +
         R"(,"note":"too loud","author":"","supersedes":null,"created":1700000000000})";
}

// Its keys are in the order the writer uses, so it can serve both as input and as part of an
// expected output.
constexpr const char* kPair = R"({"kind":"comparison","left":"cand-a","right":"cand-b",)"
                              R"("criterion_version":2})";
constexpr const char* kWhole = R"({"kind":"whole_comparison"})";

// Each case gives an input and the exact text expected when the record read from it is written
// again. The first case has the same text on both sides and so shows that the canonical form is a
// fixed point.
TEST(AnnotationJson, ReadingThenWritingGivesTheCanonicalForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string canonical = note_with(kPair, kWhole);
  // The numbers sit at the edges of their types: 4294967295 is the largest unsigned 32-bit value
  // and -9223372036854775808 the smallest signed 64-bit one. The time range running from 1 to 0
  // and the pair naming the same candidate twice are there to show that the reader accepts them.
  // Other cases leave out "supersedes", "before" or "after", which come back as null or as empty
  // text.
  const Case cases[] = {
      {canonical, canonical},
      // "supersedes" absent, and unknown keys at every level, are gone when written again.
      {R"({"created":1700000000000,"author":"","note":"too loud","extra":[1],)"
       R"("locus":{"pinned":true,"kind":"whole_comparison"},)"
       R"("subject":{"criterion_version":2,"right":"cand-b","x":null,"left":"cand-a",)"
       R"("kind":"comparison"},"id":"note-1"})",
       canonical},
      {R"({"id":"n2","subject":{"kind":"candidate","candidate":"cand-a"},"locus":)"
       R"({"kind":"text_span","quote":"the hiss"},"note":"","author":"judge 2",)"
       R"("supersedes":"note-1","created":-5})",
       R"({"id":"n2","subject":{"kind":"candidate","candidate":"cand-a"},"locus":)"
       R"({"kind":"text_span","before":"","quote":"the hiss","after":""},"note":"",)"
       R"("author":"judge 2","supersedes":"note-1","created":-5})"},
      // No ordering or range check on a pair or a time range; integers become floats.
      {note_with(R"({"kind":"comparison","left":"cand-b","right":"cand-b",)"
                 R"("criterion_version":4294967295})",
                 R"({"kind":"time_range","start":1,"end":0})"),
       note_with(R"({"kind":"comparison","left":"cand-b","right":"cand-b",)"
                 R"("criterion_version":4294967295})",
                 R"({"kind":"time_range","start":1.0,"end":0.0})")},
      {note_with(R"({"kind":"media","media":"m-7","candidate":"cand-a"})",
                 R"({"kind":"time_range","start":0.1,"end":-2.5e-7})"),
       note_with(R"({"kind":"media","candidate":"cand-a","media":"m-7"})",
                 R"({"kind":"time_range","start":0.1,"end":-2.5e-7})")},
      // A rectangle keeps its 32-bit values: 0.1 as a float writes back as 0.1.
      {note_with(kPair, R"({"height":1,"width":0.1,"y":0.5,"x":0,"kind":"image_rect"})"),
       note_with(kPair, R"({"kind":"image_rect","x":0.0,"y":0.5,"width":0.1,"height":1.0})")},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":"","author":"","created":-9223372036854775808})",
       R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":"","author":"","supersedes":null,)"
       R"("created":-9223372036854775808})"},
  };
  for (const auto& c : cases) {
    auto a = parse(c.in);
    // An assertion rather than an expectation, because the lines below dereference the result.
    ASSERT_TRUE(a.has_value()) << c.in << ": " << a.error().describe();
    EXPECT_EQ(json_text(*a), c.out) << c.in;
    // Reads the written text once more and compares records, not texts. A field dropped by both
    // the reader and the writer still shows up in the text comparison above, since the expected
    // text names every key.
    auto again = parse(json_text(*a));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *a) << c.in;
  }
}

// Starts from a record built in code, so the writer is checked without relying on the reader. The
// later blocks then send the same record through each of the other ways in and out.
TEST(AnnotationJson, WritesEachRecordAsBuilt) {
  Annotation a;
  a.id = "note-9";
  // The quotation mark in the candidate id must come out escaped. The slash in the media id must
  // come out as it is.
  a.subject.value = AnnotationSubject::Media{kernel::CandidateId("c\"1"), MediaId("m/1")};
  // The newline must be written as an escape, and the empty last text must still be written as a
  // key.
  a.locus.value = TextSpan{"before ", "quoted\n", ""};
  a.note = "ünïcode";
  a.author = "A. Judge";
  a.supersedes = "note-8";
  a.created = 42;
  // In these raw strings a backslash is literal, so \" and \n are the two-character escapes
  // expected in the output. The non-ASCII letters of the note are expected unescaped.
  EXPECT_EQ(json_text(a),
            R"({"id":"note-9","subject":{"kind":"media","candidate":"c\"1","media":"m/1"},)"
            R"("locus":{"kind":"text_span","before":"before ","quote":"quoted\n","after":""},)"
            R"("note":"ünïcode","author":"A. Judge","supersedes":"note-8","created":42})");
  // A subject can also be written by itself, and its text must match the part nested in the whole
  // annotation.
  EXPECT_EQ(json_text(a.subject), R"({"kind":"media","candidate":"c\"1","media":"m/1"})");

  auto subject = parse_annotation_subject(json_text(a.subject));
  ASSERT_TRUE(subject.has_value());
  EXPECT_EQ(*subject, a.subject);
  // The added space and newline show that white space after the value is accepted; the last test
  // of this file shows that other trailing text is not.
  auto locus = parse_annotation_locus(json_text(a.locus) + " \n");
  ASSERT_TRUE(locus.has_value());
  EXPECT_EQ(*locus, a.locus);

  // The member function and the free function must give the same text.
  json::Writer one;
  a.serialize(one);
  EXPECT_EQ(one.text(), json_text(a));
  // The document is kept in a named variable because root is read from it on a later line.
  auto locus_doc = json::parse(json_text(a.locus));
  ASSERT_TRUE(locus_doc.has_value());
  EXPECT_EQ(AnnotationLocus::deserialize(locus_doc->root()).value(), a.locus);

  json::Writer w;
  // The same annotation twice: equal ids in a list are not refused by the reader.
  write(w, std::vector<Annotation>{a, a});
  auto doc = json::parse(w.text());
  ASSERT_TRUE(doc.has_value());
  auto list = read_annotations(doc->root());
  ASSERT_TRUE(list.has_value()) << list.error().describe();
  EXPECT_EQ(*list, (std::vector<Annotation>{a, a}));
}

// Each case breaks one thing and gives the start of the expected message. Only the start is
// compared, so a case may leave out the end of a long message, such as what was expected instead
// of the value found.
TEST(AnnotationJson, RefusesWithTheReadersWords) {
  struct Case {
    std::string text;
    std::string message;  // the start of the refusal
  };
  // Several cases are near misses of valid input. 4294967296 is one above the largest unsigned
  // 32-bit version and 9223372036854775808 one above the largest signed 64-bit time, so both are
  // an invalid value, while 2.0 and 3.0 are an invalid type even though they are whole. 1e39 fits
  // a 64-bit float but not a 32-bit one. Variant names are matched by exact case, as "Comparison"
  // shows, and a repeated key is refused even when both values agree.
  const Case cases[] = {
      {note_with(R"({"left":"a","right":"b","criterion_version":1})", kWhole),
       "missing field `kind`"},
      {note_with(R"({"kind":"comparison","kind":"comparison","left":"a","right":"b",)"
                 R"("criterion_version":1})",
                 kWhole),
       "duplicate field `kind`"},
      {note_with(R"({"kind":"Comparison","left":"a","right":"b","criterion_version":1})", kWhole),
       "unknown variant `Comparison`, expected one of `comparison`, `candidate`, `media`"},
      {note_with(kPair, R"({"kind":"textspan","quote":"q"})"),
       "unknown variant `textspan`, expected one of `whole_comparison`, `time_range`, "
       "`image_rect`, `text_span`"},
      {note_with(kPair, R"({"kind":3})"), "invalid type: integer `3`"},
      {note_with(R"({"kind":"media","candidate":"a"})", kWhole), "missing field `media`"},
      {note_with(R"({"kind":"comparison","left":"a","criterion_version":1})", kWhole),
       "missing field `right`"},
      {note_with(R"({"kind":"comparison","left":"a","right":"b","criterion_version":4294967296})",
                 kWhole),
       "invalid value: integer `4294967296`"},
      {note_with(R"({"kind":"comparison","left":"a","right":"b","criterion_version":-1})", kWhole),
       "invalid value: integer `-1`"},
      {note_with(R"({"kind":"comparison","left":"a","right":"b","criterion_version":2.0})", kWhole),
       "invalid type: floating point `2.0`"},
      {note_with(R"({"kind":"candidate","candidate":7})", kWhole), "invalid type: integer `7`"},
      {note_with(kPair, R"({"kind":"text_span","before":"a"})"), "missing field `quote`"},
      {note_with(kPair, R"({"kind":"text_span","quote":"q","after":null})"), "invalid type: null"},
      {note_with(kPair, R"({"kind":"time_range","start":0})"), "missing field `end`"},
      {note_with(kPair, R"({"kind":"time_range","start":"0","end":1})"), "invalid type: string"},
      {note_with(kPair, R"({"kind":"image_rect","x":0,"y":0,"width":1})"),
       "missing field `height`"},
      {note_with(kPair, R"({"kind":"image_rect","x":1e39,"y":0,"width":1,"height":1})"),
       "invalid value: floating point"},
      {note_with(kPair, R"("whole_comparison")"), "invalid type: string"},
      {note_with(R"("cand-a")", kWhole), "invalid type: string \"cand-a\""},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":null,"author":"","created":0})",
       "invalid type: null"},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":"","author":"","created":1.5})",
       "invalid type: floating point `1.5`"},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":"","author":"","created":3.0})",
       "invalid type: floating point `3.0`"},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":"","author":"","created":9223372036854775808})",
       "invalid value: integer `9223372036854775808`"},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"note":"","author":"","supersedes":5,"created":0})",
       "invalid type: integer `5`"},
      // Several keys missing: the first in key order is named.
      {R"({"subject":{"kind":"candidate","candidate":"c"},"author":""})", "missing field `id`"},
      {R"({"id":"n","subject":{"kind":"candidate","candidate":"c"},"locus":{"kind":)"
       R"("whole_comparison"},"author":""})",
       "missing field `note`"},
      // A present key of the wrong type is met while reading, before absent keys are counted.
      {R"({"author":1,"id":"n"})", "invalid type: integer `1`"},
      {"[\"note-1\"]", "invalid type: sequence"},
  };
  for (const auto& c : cases) {
    auto a = parse(c.text);
    ASSERT_FALSE(a.has_value()) << c.text;
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // message begins with the expected words.
    EXPECT_EQ(a.error().message.rfind(c.message, 0), 0u)
        << c.text << " gave: " << a.error().message;
  }

  // One bad note makes the whole list unreadable.
  auto doc = json::parse("[" + note_with(kPair, kWhole) + "," +
                         note_with(kPair, R"({"kind":"time_range"})") + "]");
  // The text is well-formed JSON and must parse; the refusal has to come from reading the second
  // note, whose time range has neither bound.
  ASSERT_TRUE(doc.has_value());
  auto list = read_annotations(doc->root());
  ASSERT_FALSE(list.has_value());
  // Both bounds are missing, and the first in key order is named. The valid first note does not
  // save the list.
  EXPECT_EQ(list.error().message, "missing field `start`");
}

// Column 32 is the closing brace of the 32-character text, the point where the object ends and the
// missing key becomes certain.
TEST(AnnotationJson, ARefusalFromAStoredColumnCarriesItsPosition) {
  auto subject = parse_annotation_subject(R"({"kind":"media","candidate":"a"})");
  ASSERT_FALSE(subject.has_value());
  EXPECT_EQ(subject.error().describe(), "missing field `media` at line 1 column 32");
  // The object itself is valid here, so only the text after it can cause the refusal.
  EXPECT_FALSE(parse_annotation_locus(R"({"kind":"whole_comparison"} x)").has_value());
}

}  // namespace
}  // namespace parimonde::store::model
