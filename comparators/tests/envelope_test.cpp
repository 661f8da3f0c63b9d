// The ask and reply envelope: the tag anywhere in the object or first in an array, keys the
// kind does not know skipped, and every refusal with its sentence and position.
#include <gtest/gtest.h>

#include <string>

#include "comparators/serve.hpp"

namespace parimonde::comparators::serve {
namespace {

// The text written back after reading, or the reader's whole message.
std::string ask_outcome(std::string_view text) {
  auto ask = Ask::deserialize(text);
  // Refusals come back as plain text, so one table can hold accepted and refused inputs side by
  // side. The return must come first, because a refused ask has no value to serialize below.
  if (!ask) return ask.error().describe();
  std::string out;
  // EXPECT rather than ASSERT, since a fatal assertion returns void and would not compile in a
  // function returning a string. A failed write is recorded and the comparison in the caller still
  // runs on whatever reached out.
  EXPECT_TRUE(ask->serialize(out));
  return out;
}

// The counterpart of ask_outcome for replies. Reply's serialize returns the text itself, so there
// is no separate success flag to check here.
std::string reply_outcome(std::string_view text) {
  auto reply = Reply::deserialize(text);
  return reply ? reply->serialize() : reply.error().describe();
}

// Builds balanced brackets, so 2 gives "[[]]". The depth must not be negative, as it is converted
// to an unsigned length.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Positions count from 1, and a newline starts the column again. A repeated field is reported at
// the end of its second value: the second "standing" ends at column 49. In an array the tag is not
// counted, so ["standing","d","e"] has length 2. The enclosing object takes one nesting level
// itself: 126 inner arrays pass, while the 127th bracket, after 40 characters of prefix, is
// refused at column 167.
TEST(Envelope, ReadsAsksAndRefusesWithTheReadersSentences) {
  // Serves as both input and expected output, so it must match the writer exactly: tag first, no
  // spaces. Its 33 characters also fix the column 34 expected for a trailing "x".
  const std::string standing = R"({"ask":"standing","decision":"d"})";
  const struct {
    // Owning strings, because several inputs are concatenated from standing and nested_arrays; a
    // string_view would dangle once those temporaries were gone.
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"({"decision":"d","ask":"standing"})", standing},
      {R"({"decision":"d","extra":[[{"a":[1,{"b":[]}]}],[]],"ask":"standing"})", standing},
      {R"({"ask":"standing","lease":"L-1","decision":"d"})", standing},
      {R"({"x":1,"ask":"standing","decision":"d","x":[2]})", standing},
      {R"(["standing","d"])", standing},
      {standing + " \n\t\r\n ", standing},
      {R"({"ask":"standing","decision":"d","ask":"standing"})",
       "duplicate field `ask` at line 1 column 49"},
      {R"({"ask":"standing","decision":"d","decision":"e"})",
       "duplicate field `decision` at line 1 column 47"},
      {"{\"ask\":\"standing\"\n}", "missing field `decision` at line 2 column 1"},
      {R"({"decision":"d"})", "missing field `ask` at line 1 column 16"},
      {R"({"ask":"Standing","decision":"d"})",
       "unknown variant `Standing`, expected one of `join`, `the_question`, `next`, "
       "`evidence`, `blob`, `pieces`, `piece`, `judge`, `give_up`, `standing`, `listing`, "
       "`hashing`, `surveyed`, `who_has`, `peer`, `annotations` at line 1 column 17"},
      {R"({"ask":3,"decision":"d"})",
       "invalid type: integer `3`, expected variant identifier at line 1 column 8"},
      {R"(["the_question"])",
       "invalid length 0, expected struct variant Ask::TheQuestion with 1 element at line 1 "
       "column 16"},
      {R"(["standing","d","e"])",
       "invalid length 2, expected 1 element in sequence at line 1 column 20"},
      {R"(["piece","L-1","h"])",
       "invalid length 2, expected struct variant Ask::Piece with 4 elements at line 1 column "
       "19"},
      {"[]", "missing field `ask` at line 1 column 2"},
      {R"("standing")",
       "invalid type: string \"standing\", expected internally tagged enum Ask at line 1 "
       "column 10"},
      {"3", "invalid type: integer `3`, expected internally tagged enum Ask at line 1 column 1"},
      {standing + "x", "trailing characters at line 1 column 34"},
      {standing + "\n x", "trailing characters at line 2 column 2"},
      // A repeated field of a nested record is refused though repeats of unknown keys pass.
      {R"({"ask":"join","decision":"d","code":"","judge":{"id":"j","id":"k","identity":"J",)"
       R"("kind":"PERSON","senses":[],"concurrency":1}})",
       "duplicate field `id` at line 1 column 65"},
      {R"({"ask":"standing","decision":"d","deep":)" + nested_arrays(126) + "}", standing},
      {R"({"ask":"standing","decision":"d","deep":)" + nested_arrays(127) + "}",
       "recursion limit exceeded at line 1 column 167"},
  };
  // A mismatch does not stop the loop, and printing the input identifies the failing row, as the
  // cases have no names.
  for (const auto& c : cases) EXPECT_EQ(ask_outcome(c.text), c.outcome) << c.text;
}

// Writing back can also normalise: sizes [5,3,5] return as [3,5], sorted and without the repeat. A
// nested Holding array has no tag, so its length counts all its elements, and ["h",1,"c"] is
// length 3.
TEST(Envelope, ReadsRepliesByTheSameRules) {
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {"null", "invalid type: null, expected internally tagged enum Reply at line 1 column 4"},
      {R"({"because":"b","reply":"wait"})", R"({"reply":"wait","because":"b"})"},
      {R"({"reply":"wait","reply":"wait","because":"b"})",
       "duplicate field `reply` at line 1 column 30"},
      {R"({"reply":"recorded"})", "missing field `crosscheck` at line 1 column 20"},
      {R"({"reply":"hashing","sizes":[5,3,5]})", R"({"reply":"hashing","sizes":[3,5]})"},
      // Only "holdings" may be left out of an evidence reply, and it must be a list.
      {R"({"reply":"evidence","of":"a","slice":[],"body":{}})",
       R"({"reply":"evidence","of":"a","slice":[],"body":{},"holdings":[]})"},
      {R"(["evidence","a",[],{}])",
       R"({"reply":"evidence","of":"a","slice":[],"body":{},"holdings":[]})"},
      {R"({"reply":"evidence","of":"a","slice":[],"holdings":[]})",
       "missing field `body` at line 1 column 54"},
      {R"({"reply":"evidence","of":"a","slice":[],"body":{},"holdings":null})",
       "invalid type: null, expected a sequence at line 1 column 65"},
      {R"(["evidence","a"])",
       "invalid length 1, expected struct variant Reply::Evidence with 4 elements at line 1 "
       "column 16"},
      {R"({"reply":"evidence","of":"a","slice":[],"body":1,"holdings":[["h",1,"c"]]})",
       "invalid length 3, expected struct Holding with 4 elements at line 1 column 72"},
      {R"({"reply":"piece","hash":"h","at":-1,"base64":""})",
       "invalid value: integer `-1`, expected u64 at line 1 column 35"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_outcome(c.text), c.outcome) << c.text;
}

// Array elements are matched by position, so an optional field before a given one needs an
// explicit null: in ["annotations","d",null,"a"] the null fills candidate, "a" becomes left, and
// right is simply left off. Fields left out are written back as null. An empty code is accepted
// but an absent one is refused, so the two must stay distinct.
TEST(Envelope, OptionalFieldsMayBeLeftOffTheEndOfAnArray) {
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"(["annotations","d"])",
       R"({"ask":"annotations","decision":"d","candidate":null,"left":null,"right":null})"},
      {R"(["annotations","d",null,"a"])",
       R"({"ask":"annotations","decision":"d","candidate":null,"left":"a","right":null})"},
      {R"(["join","d",{"id":"j","identity":"J","kind":"MODEL","senses":["TEXT"],)"
       R"("concurrency":2},""])",
       R"({"ask":"join","decision":"d","judge":{"id":"j","identity":"J","kind":"MODEL",)"
       R"("senses":["TEXT"],"concurrency":2},"code":"","instance":null})"},
      {R"({"ask":"join","decision":"d","judge":{"id":"j","identity":"J","kind":"MODEL",)"
       R"("senses":["TEXT"],"concurrency":2}})",
       "missing field `code` at line 1 column 112"},
  };
  // Comparing the whole text also pins the order in which fields are written, such as judge before
  // code in a join.
  for (const auto& c : cases) EXPECT_EQ(ask_outcome(c.text), c.outcome) << c.text;
}

}  // namespace
}  // namespace parimonde::comparators::serve
