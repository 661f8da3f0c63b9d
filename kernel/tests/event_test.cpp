// The records of one judgement: readers on good and bad input, exact written bytes, and
// the kernel's error sentences.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "kernel/error.hpp"
#include "kernel/event.hpp"

namespace parimonde::kernel {
namespace {

namespace json = support::json;

// An expected reading: either the value or the refusal as described by support/json.
template <class T>
struct ReadCase {
  // Complete JSON text handed to the reader; it is also printed with a failure, so the failing row
  // can be told from the others.
  std::string text;
  // Choosing the branch in `expect_reads` rests on this alone: when it holds a value, `refusal` is
  // not looked at.
  std::optional<T> value;
  std::string refusal;  // empty when `value` is set
};

// Runs a whole table through one reader. `Read` takes the text and returns a result that tests as
// a bool, dereferences to a `T` and otherwise carries an error with `describe()`. The ASSERT lines
// return from this helper, so a row that is accepted where a refusal was due, or the reverse, ends
// the table; a wrong value or sentence is recorded and the next row still runs.
template <class T, class Read>
void expect_reads(const std::vector<ReadCase<T>>& cases, Read read) {
  for (const auto& c : cases) {
    auto got = read(c.text);
    if (c.value) {
      // This has to stop the helper before the next line dereferences `got`. The streamed
      // `got.error()` is evaluated only when the assertion fails, that is when there is an error
      // to describe.
      ASSERT_TRUE(got) << c.text << ": " << got.error().describe();
      EXPECT_EQ(*got, *c.value) << c.text;
    } else {
      // The mirrored guard: an error is only asked for once the reading is known to have failed.
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().describe(), c.refusal) << c.text;
    }
  }
}

// Reads outcomes through `Outcome::parse`, positions included. Keys may come in either order,
// unknown keys are passed over, and for `tie` and `skip` a `candidate` is ignored even when it is
// a number.
TEST(OutcomeJson, ReadsWholeTexts) {
  const auto preferred = Outcome::preferred(CandidateId("cand-1"));
  // Columns count from 1 and show where reading stood when it refused. A missing field is reported
  // at the closing brace: `{"candidate":"cand-1"}` has 22 characters, hence column 22. A duplicate
  // is reported at the closing quote of the second key: in `{"kind":"tie","kind":"skip"}` that key
  // fills columns 15 to 20, hence column 20. Trailing characters are reported at the first one
  // that is not white space.
  const std::vector<ReadCase<Outcome>> cases = {
      {R"({"kind":"preferred","candidate":"cand-1"})", preferred, ""},
      {R"({"candidate":"cand-1","kind":"preferred"})", preferred, ""},
      {R"({"note":null,"candidate":"cand-1","x":[1],"kind":"preferred"})", preferred, ""},
      {R"({"kind":"tie"})", Outcome::tie(), ""},
      {R"({"kind":"tie","candidate":"cand-1"})", Outcome::tie(), ""},
      {R"({"candidate":7,"kind":"skip"})", Outcome::skip(), ""},
      {" {\"kind\":\"skip\"} \n\t", Outcome::skip(), ""},
      {R"({"candidate":"cand-1"})", std::nullopt, "missing field `kind` at line 1 column 22"},
      {R"({"kind":"Preferred","candidate":"cand-1"})", std::nullopt,
       "unknown variant `Preferred`, expected one of `preferred`, `tie`, `skip` at line 1 "
       "column 19"},
      {R"({"kind":"draw"})", std::nullopt,
       "unknown variant `draw`, expected one of `preferred`, `tie`, `skip` at line 1 column 14"},
      {R"({"kind":1})", std::nullopt,
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"preferred"})", std::nullopt, "missing field `candidate` at line 1 column 20"},
      {R"({"kind":"preferred","candidate":null})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 36"},
      {R"({"kind":"preferred","candidate":"a","candidate":"b"})", std::nullopt,
       "duplicate field `candidate` at line 1 column 47"},
      {R"({"kind":"tie","kind":"skip"})", std::nullopt,
       "duplicate field `kind` at line 1 column 20"},
      {R"("tie")", std::nullopt,
       "invalid type: string \"tie\", expected internally tagged enum Outcome at line 1 column 5"},
      {R"({"kind":"tie"} x)", std::nullopt, "trailing characters at line 1 column 16"},
      {R"({"kind":"tie"}{"kind":"tie"})", std::nullopt, "trailing characters at line 1 column 15"},
      // The written forms, and texts that only look like them.
      {R"({"kind":"preferred","candidate":""})", Outcome::preferred(CandidateId("")), ""},
      {R"({"kind":"preferred","candidate":"a\u0062"})", Outcome::preferred(CandidateId("ab")), ""},
      {R"({"kind":"preferred","candidate":"é"})", Outcome::preferred(CandidateId("é")), ""},
      {"{\"kind\":\"preferred\",\"candidate\":\"a\tb\"}", std::nullopt,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 35"},
      {R"({"kind":"preferred","candidate":"x"}"})", std::nullopt,
       "trailing characters at line 1 column 37"},
      {R"({"kind":"skip"} )", Outcome::skip(), ""},
  };
  expect_reads(cases, [](const std::string& t) { return Outcome::parse(t); });
}

// `Outcome::read` takes a value inside a document that is already parsed, whereas `parse` takes
// the whole text.
TEST(OutcomeJson, ReadsANestedValueWithoutPosition) {
  auto doc = json::parse(R"({"op":"x","outcome":{"kind":"preferred"}})");
  ASSERT_TRUE(doc);
  // The inner object lacks its candidate. The sentence is the one `parse` gives for the same
  // fault, but ends without "at line ... column ...".
  auto refused = Outcome::read(doc->root()["outcome"]);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().describe(), "missing field `candidate`");
  auto doc2 = json::parse(R"([{"candidate":"b","kind":"preferred"}])");
  ASSERT_TRUE(doc2);
  // Key order is free here too: `candidate` stands before the tag that decides whether it is
  // needed.
  EXPECT_EQ(Outcome::read(doc2->root()[0]), Outcome::preferred(CandidateId("b")));
}

// Compares exact bytes, so key order and the lack of spaces are part of the contract. Quotes
// inside an id are escaped, and `tie` and `skip` write no `candidate` key at all.
TEST(OutcomeJson, WritesTagFirst) {
  EXPECT_EQ(Outcome::preferred(CandidateId("cand-\"1\"")).to_json(),
            R"({"kind":"preferred","candidate":"cand-\"1\""})");
  EXPECT_EQ(Outcome::tie().to_json(), R"({"kind":"tie"})");
  EXPECT_EQ(Outcome::skip().to_json(), R"({"kind":"skip"})");
  // What is written must read back equal, for each of the three kinds and for an id outside ASCII.
  for (const Outcome& o : {Outcome::preferred(CandidateId("é")), Outcome::tie(), Outcome::skip()})
    EXPECT_EQ(Outcome::parse(o.to_json()), o);
}

// Holds the four token functions to one spelling: `token` and `parse_source` work on the bare
// word, `write_source` and `read_source` on the quoted JSON string.
TEST(SourceJson, TokensAreExactAndCaseSensitive) {
  const std::pair<const char*, Source> tokens[] = {
      {"USER", Source::USER},
      {"JUDGED_IN_PLACE", Source::JUDGED_IN_PLACE},
      {"AI_SUGGESTED", Source::AI_SUGGESTED},
      {"AI_ACCEPTED", Source::AI_ACCEPTED},
      {"IMPORTED", Source::IMPORTED},
      {"INFERRED", Source::INFERRED},
  };
  for (const auto& [text, source] : tokens) {
    EXPECT_EQ(token(source), text);
    EXPECT_EQ(parse_source(text), source);
    EXPECT_EQ(json::read_text(fmt::format("\"{}\"", text), read_source), source);
    // A fresh writer for each token, so that `text()` holds this one string and nothing from the
    // round before.
    json::Writer w;
    write_source(w, source);
    EXPECT_EQ(w.text(), fmt::format("\"{}\"", text));
  }
  // The tail shared by the unknown-variant sentences below. The order of the names is compared as
  // well, so reordering them in the message fails these checks.
  const std::string listed =
      "expected one of `USER`, `JUDGED_IN_PLACE`, `AI_SUGGESTED`, `AI_ACCEPTED`, `IMPORTED`, "
      "`INFERRED`";
  // A bare word has no position to report, so the sentence ends with the list. The next check
  // shows that a trailing space is not trimmed but makes another, unknown word.
  EXPECT_EQ(parse_source("user").error().describe(), "unknown variant `user`, " + listed);
  EXPECT_EQ(parse_source("USER ").error().describe(), "unknown variant `USER `, " + listed);
  // Through `read_text` the same refusal gains a position: `"Inferred"` with its two quotes is 10
  // characters long, and the column is that of the closing quote.
  EXPECT_EQ(json::read_text("\"Inferred\"", read_source).error().describe(),
            "unknown variant `Inferred`, " + listed + " at line 1 column 10");
  EXPECT_EQ(json::read_text("5", read_source).error().describe(),
            "invalid type: integer `5`, expected variant identifier at line 1 column 1");
  // The first string fills columns 1 to 6 and the space column 7, so the second string is refused
  // at column 8.
  EXPECT_EQ(json::read_text("\"USER\" \"USER\"", read_source).error().describe(),
            "trailing characters at line 1 column 8");
}

// Covers the required keys, the optional `slice` and the range of the version. With both required
// keys absent, as in `{}`, the refusal names `judge`.
TEST(AttributionJson, ReadsKeysInAnyOrder) {
  const Attribution full{"Ann", 3, {"TEXT", "IMAGE"}};
  // 4294967295 is 2^32 - 1, the largest value a u32 holds; the row with one more is refused
  // instead of wrapping to 0. An absent `slice` and an empty one both read as this value.
  const Attribution bare{"Ann", 4294967295u, {}};
  const std::vector<ReadCase<Attribution>> cases = {
      {R"({"judge":"Ann","criterion_version":3,"slice":["TEXT","IMAGE"]})", full, ""},
      {R"({"slice":["TEXT","IMAGE"],"criterion_version":3,"x":{},"judge":"Ann"})", full, ""},
      {R"({"judge":"Ann","criterion_version":4294967295})", bare, ""},
      {R"({"judge":"Ann","criterion_version":4294967295,"slice":[]})", bare, ""},
      {R"({"judge":"Ann","criterion_version":-1})", std::nullopt,
       "invalid value: integer `-1`, expected u32 at line 1 column 37"},
      {R"({"judge":"Ann","criterion_version":4294967296})", std::nullopt,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 45"},
      {R"({"judge":"Ann","criterion_version":1.0})", std::nullopt,
       "invalid type: floating point `1.0`, expected u32 at line 1 column 38"},
      {R"({"criterion_version":1})", std::nullopt, "missing field `judge` at line 1 column 23"},
      {R"({"judge":"Ann"})", std::nullopt, "missing field `criterion_version` at line 1 column 15"},
      {R"({})", std::nullopt, "missing field `judge` at line 1 column 2"},
      {R"({"judge":"Ann","criterion_version":1,"judge":"Bo"})", std::nullopt,
       "duplicate field `judge` at line 1 column 44"},
      {R"({"judge":"Ann","criterion_version":1,"slice":"TEXT"})", std::nullopt,
       "invalid type: string \"TEXT\", expected a sequence at line 1 column 51"},
      {R"({"judge":"Ann","criterion_version":1,"slice":[1]})", std::nullopt,
       "invalid type: integer `1`, expected a string at line 1 column 47"},
      {R"({"judge":null,"criterion_version":1})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 13"},
      {R"(["Ann",1,[]])", std::nullopt,
       "invalid type: sequence, expected struct Attribution at line 1 column 12"},
      {R"({"judge":"Ann","criterion_version":1} ,)", std::nullopt,
       "trailing characters at line 1 column 39"},
  };
  expect_reads(cases, [](const std::string& t) { return Attribution::parse(t); });
}

// Two layers are told apart here: the result says whether the reading succeeded, and the optional
// inside it whether a judge was named.
TEST(AttributionJson, JudgedByNullMeansTheOwner) {
  // A null pointer stands for a key that is absent; it reads successfully as no judge, just as an
  // explicit JSON null does below.
  EXPECT_EQ(read_judged_by(nullptr).value(), std::nullopt);
  auto doc = json::parse(R"({"judged_by":null,"other":{"judge":"J","criterion_version":2}})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(read_judged_by(&doc->root()["judged_by"]).value(), std::nullopt);
  EXPECT_EQ(read_judged_by(&doc->root()["other"]).value(), (Attribution{"J", 2, {}}));
  auto bad = json::parse(R"("J")");
  ASSERT_TRUE(bad);
  // A value of the wrong type is refused and does not fall back to the owner.
  EXPECT_FALSE(read_judged_by(&bad->root()));

  json::Writer w;
  // One array holds all three values, so a single comparison also covers the commas between them.
  w.begin_array();
  write_judged_by(w, std::nullopt);
  write_judged_by(w, Attribution{"J \"x\"", 4294967295u, {}});
  // The slice is written as given, in its order and with the repeated `TEXT` kept, and version 0
  // is accepted. An empty slice, as in the value before, is written as `[]` and not left out.
  write_judged_by(w, Attribution{"J", 0, {"TEXT", "IMAGE", "TEXT"}});
  w.end_array();
  EXPECT_EQ(w.text(), R"([null,{"judge":"J \"x\"","criterion_version":4294967295,"slice":[]},)"
                      R"({"judge":"J","criterion_version":0,"slice":["TEXT","IMAGE","TEXT"]}])");
  // The slice is deliberately out of alphabetical order: reading back a sorted one would not
  // compare equal.
  const Attribution a{"J", 7, {"b", "a"}};
  EXPECT_EQ(Attribution::parse(a.to_json()), a);
}

// Each error has a plain sentence, which formatting with fmt also yields, and a debug form that
// names the variant and the id type.
TEST(KernelErrors, SentencesAndDebugForms) {
  struct Case {
    KernelError error;
    const char* sentence;
    // Unlike the sentence, this form quotes and escapes the id: `ev-"2"` appears unchanged in the
    // sentence but as `ev-\"2\"` between quotes here.
    const char* debug;
  };
  const Case cases[] = {
      {KernelError::unknown_candidate(CandidateId("cand-9")),
       "candidate cand-9 is not part of this decision",
       "UnknownCandidate(CandidateId(\"cand-9\"))"},
      {KernelError::duplicate_candidate(CandidateId("a")), "candidate a appears more than once",
       "DuplicateCandidate(CandidateId(\"a\"))"},
      {KernelError::self_comparison(EventId("ev-1")), "event ev-1 compares a candidate with itself",
       "SelfComparison(EventId(\"ev-1\"))"},
      {KernelError::preferred_not_in_pair(EventId("ev-\"2\"")),
       "event ev-\"2\" prefers a candidate outside the compared pair",
       "PreferredNotInPair(EventId(\"ev-\\\"2\\\"\"))"},
      {KernelError::inferred_source_on_direct_event(EventId("ev-3")),
       "event ev-3 claims INFERRED provenance; inferred relations are derived, not recorded",
       "InferredSourceOnDirectEvent(EventId(\"ev-3\"))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.sentence);
    EXPECT_EQ(fmt::format("{}", c.error), c.sentence);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // The pretty form puts the id on a line of its own, indented by four spaces and followed by a
  // comma.
  EXPECT_EQ(KernelError::self_comparison(EventId("ev-1")).debug_pretty(),
            "SelfComparison(\n    EventId(\"ev-1\"),\n)");
  const auto e = KernelError::unknown_candidate(CandidateId("x"));
  // Must stop the test on null, since the next line dereferences the pointer.
  ASSERT_NE(e.candidate(), nullptr);
  EXPECT_EQ(*e.candidate(), CandidateId("x"));
  // An error about a candidate carries no event, and the accessor says so with null.
  EXPECT_EQ(e.event(), nullptr);
  // Equality takes in the kind of error, not just the id.
  EXPECT_NE(e, KernelError::duplicate_candidate(CandidateId("x")));
}

}  // namespace
}  // namespace parimonde::kernel
