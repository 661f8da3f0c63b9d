// The corpus-survey kinds' own edges: sizes as a set, the order of "held", and which keys
// each kind cannot do without.
#include <gtest/gtest.h>

#include <string>

#include "comparators/answers.hpp"
#include "comparators/serve.hpp"

namespace parimonde::comparators::serve {
namespace {

const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Duplicates are dropped on both paths: 5, 3, 5, 3 on writing and 5, 3, 5 on reading both come out
// as 3 and 5, so neither the order nor the repetition of the input shows.
TEST(Survey, SizesAreASetWrittenAscending) {
  EXPECT_EQ((Reply{Reply::Hashing{{5, 3, 5, 3}}}.serialize()), R"({"reply":"hashing","sizes":[3,5]})");
  auto read = Reply::deserialize(R"({"reply":"hashing","sizes":[5,3,5]})");
  ASSERT_TRUE(read) << read.error().describe();
  EXPECT_EQ(std::get<Reply::Hashing>(read->kind).sizes, (std::set<std::uint64_t>{3, 5}));
}

// The manifests are given in reverse: b comes first and has the lower id, so keeping input order
// or sorting by id alone would both fail. Machine b lists the file twice and must still appear
// once.
TEST(Survey, HeldNamesEachMachineOnceByNameThenId) {
  using ingest::manifest::Entry;
  const Entry file{"/r/a.wav", 10, ingest::FileKind::Audio, kHash};
  const auto corpus = ingest::manifest::Corpus::of(std::vector<Manifest>{
      {{"b", "2"}, "/r", {file, file}},
      {{"a", "9"}, "/r", {file}},
  });
  EXPECT_EQ(Reply{held(corpus, kHash)}.serialize(),
            R"({"reply":"held","hash":")" + kHash +
                R"(","machines":[{"name":"a","id":"9"},{"name":"b","id":"2"}]})");
  // A hash that no entry carries still gets a reply, with the hash echoed and an empty array.
  EXPECT_EQ(Reply{held(corpus, std::string(64, '0'))}.serialize(),
            R"({"reply":"held","hash":")" + std::string(64, '0') + R"(","machines":[]})");
}

// Columns count from 1. A missing field is reported at the closing brace, so its column equals the
// length of the text, 28 in the first case. A repeated key is reported at the end of its second
// value, column 50 of 51.
TEST(Survey, EveryFieldIsRequiredAndUnknownKeysAreSkipped) {
  const std::string machine = R"({"name":"m","id":"i"})";
  const std::string manifest = R"({"machine":)" + machine + R"(,"root":"/r","entries":[]})";
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"({"ask":"who_has","hash":"h"})", "missing field `decision` at line 1 column 28"},
      {R"({"ask":"peer","decision":"d"})", "missing field `hash` at line 1 column 29"},
      {R"({"ask":"listing","manifest":)" + manifest + "}", "missing field `decision` at line 1 column 87"},
      {R"({"ask":"surveyed","decision":"d"})", "missing field `manifest` at line 1 column 33"},
      {R"({"ask":"hashing","decision":"d"})", "missing field `machine` at line 1 column 32"},
      {R"({"ask":"peer","decision":"d","hash":"h","hash":"h"})", "duplicate field `hash` at line 1 column 50"},
      {R"({"ask":"who_has","lease":"L-1","hash":"h","decision":"d","x":{"y":[1]}})",
       R"({"ask":"who_has","decision":"d","hash":"h"})"},
      {R"({"ask":"hashing","decision":"d","machine":{"name":"m","id":"i","at":"desk"}})",
       R"({"ask":"hashing","decision":"d","machine":)" + machine + "}"},
  };
  // One string comparison covers both outcomes: the text written back on success, the error on
  // failure. Writing back also shows that lease and x are dropped and that decision goes before
  // hash whatever order they came in.
  for (const auto& c : cases) {
    auto ask = Ask::deserialize(c.text);
    std::string out;
    if (ask)
      EXPECT_TRUE(ask->serialize(out));
    else
      out = ask.error().describe();
    EXPECT_EQ(out, c.outcome) << c.text;
  }
  const struct {
    std::string text;
    std::string outcome;
  } replies[] = {
      {R"({"reply":"held","hash":"h"})", "missing field `machines` at line 1 column 27"},
      {R"({"reply":"held","machines":[]})", "missing field `hash` at line 1 column 30"},
      {R"({"reply":"hashing","sizes":[1],"more":[2]})", R"({"reply":"hashing","sizes":[1]})"},
  };
  for (const auto& c : replies) {
    auto reply = Reply::deserialize(c.text);
    EXPECT_EQ(reply ? reply->serialize() : reply.error().describe(), c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace parimonde::comparators::serve
