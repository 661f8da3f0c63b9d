// Identifiers: byte order, display and debug forms, JSON form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "kernel/ids.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::kernel {
namespace {

// Ids compare byte by byte, so digits are not read as numbers: "cand-10" comes before "cand-9"
// because '1' is below '9' at the first byte that differs. A prefix sorts before what extends it,
// and the empty id before the rest.
TEST(Identifiers, SortByBytes) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"cand-10", "cand-9"},
      {"cand", "cand-1"},
      {"Z", "a"},
      {"z", "\xc3\xa9"},  // bytes above 0x7f sort after ASCII, as unsigned values
      {"", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(CandidateId(c.lower), CandidateId(c.higher)) << c.lower << " < " << c.higher;
    // The same cases with the operands swapped check `>` on a second id type.
    EXPECT_GT(EventId(c.higher), EventId(c.lower));
  }
  std::vector<ContextId> v = {ContextId("b"), ContextId("B"), ContextId("a"), ContextId("A")};
  std::sort(v.begin(), v.end());
  EXPECT_EQ(
      v, (std::vector<ContextId>{ContextId("A"), ContextId("B"), ContextId("a"), ContextId("b")}));
}

TEST(Identifiers, EqualityAndHashFollowTheText) {
  // The repeated "cand-1" collapses, so three entries leave a set of two.
  std::unordered_set<CandidateId> set = {CandidateId("cand-1"), CandidateId("cand-1"),
                                         CandidateId("cand-2")};
  EXPECT_EQ(set.size(), 2u);
  // An id built from a std::string must be found too, which holds only if hash and equality go by
  // the characters.
  EXPECT_TRUE(set.contains(CandidateId(std::string("cand-1"))));
  EXPECT_NE(CandidateId("cand-1"), CandidateId("Cand-1"));
}

TEST(Identifiers, DisplayAndDebugForms) {
  EXPECT_EQ(fmt::format("{}", CandidateId("cand-1")), "cand-1");
  // Display writes the text raw, quotes included; only the debug form escapes.
  EXPECT_EQ(fmt::format("<{}>", EventId("ev \"x\"")), "<ev \"x\">");
  struct Case {
    std::string debug;
    std::string expected;
  };
  // The control bytes are given with a length of 3, since a plain C string would end at the NUL.
  // The two bytes of é pass unescaped.
  const Case cases[] = {
      {CandidateId("cand-1").debug(), "CandidateId(\"cand-1\")"},
      {EventId("a\"b\\c").debug(), "EventId(\"a\\\"b\\\\c\")"},
      {ContextId("t\tn\nr\r").debug(), "ContextId(\"t\\tn\\nr\\r\")"},
      {ContextId(std::string("\x01\x7f\0", 3)).debug(), "ContextId(\"\\u{1}\\u{7f}\\0\")"},
      {CandidateId("caf\xc3\xa9").debug(), "CandidateId(\"caf\xc3\xa9\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.debug, c.expected);
}

TEST(Identifiers, JsonFormIsAPlainString) {
  support::json::Writer w;
  CandidateId("cand-\"1\"").write(w);
  EXPECT_EQ(w.text(), "\"cand-\\\"1\\\"\"");

  auto doc = support::json::parse("\"ev-1\"");
  ASSERT_TRUE(doc);
  auto id = EventId::read(doc->root());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text(), "ev-1");

  // 7 is valid JSON, so parsing succeeds and the refusal comes from `read`.
  auto number = support::json::parse("7");
  ASSERT_TRUE(number);
  auto refused = EventId::read(number->root());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid type: integer `7`, expected a string");
}

}  // namespace
}  // namespace parimonde::kernel
