/*
 * Checks how server text is cleaned and how an Outcome becomes a Reply or an Unreachable, all
 * without a network. The limits are tried at or beyond their edge, and outcome builds the input
 * for answered. The query cases call with_query directly.
 */
#include "apps/desktop/updating/server_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "apps/desktop/updating/wire.hpp"

namespace parimonde::desktop::updating {
namespace {

TEST(ServerText, BoundedTrimsCutsAndBlanksControlCharacters) {
  // The bell and the tab each turn into a space. Inner runs are not collapsed, so two spaces stand
  // after "new".
  EXPECT_EQ(bounded(std::string("  new\a build\tnotes  ")), "new  build notes");
  EXPECT_EQ(bounded(std::string("\a \x01  \t")), std::nullopt);
  EXPECT_EQ(bounded(std::string()), std::nullopt);
  EXPECT_EQ(bounded(std::nullopt), std::nullopt);
  EXPECT_EQ(bounded(std::string(250, 'a')), std::string(200, 'a'));
  // The line feed is character 200: it survives the cut, is blanked and then trimmed away.
  EXPECT_EQ(bounded(std::string(199, 'b') + "\nmore text"), std::string(199, 'b'));
  // Characters, not bytes: 200 two-byte letters are kept whole.
  std::string wide;
  for (int i = 0; i < 210; ++i) wide += "é";
  // 200 letters of two bytes each.
  EXPECT_EQ(bounded(wide)->size(), 400u);
}

TEST(ServerText, FirstLineIsTheTrimmedStartCutAt120) {
  EXPECT_EQ(first_line("Service Unavailable\r\n<html>down</html>"), "Service Unavailable");
  // An empty first line is the answer; later lines are not searched for text.
  EXPECT_EQ(first_line("\n\nlater"), "");
  EXPECT_EQ(first_line(""), "");
  EXPECT_EQ(first_line(std::string(121, 'x')), std::string(120, 'x') + "\u2026");
  EXPECT_EQ(first_line(std::string(120, 'x')), std::string(120, 'x'));
}

Outcome outcome(std::uint16_t status, std::string body, bool too_big = false) {
  Outcome o;
  o.status = status;
  o.body = std::move(body);
  o.body_too_big = too_big;
  return o;
}

TEST(Wire, RepliesFailuresAndTheBodyCap) {
  EXPECT_EQ(answered(outcome(503, "busy")), (Reply{503, "busy"}));
  // The byte 0xFF can't occur in UTF-8, so it is replaced.
  EXPECT_EQ(answered(outcome(200, "ok\xff")), (Reply{200, "ok\uFFFD"}));
  EXPECT_EQ(answered(outcome(200, "", true)), (Reply{200, ""}));
  // With the body too big, the status decides: 200 gave a reply above, 500 gives none.
  auto big_error = answered(outcome(500, "", true));
  ASSERT_FALSE(big_error);
  EXPECT_EQ(big_error.error().kind, Unreachable::Kind::NoAnswer);
  Outcome unresolved;
  unresolved.failure = "Could not resolve host";
  auto failed = answered(unresolved);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Unreachable::no_answer("Could not resolve host"));
  // The sentence varies with the kind of failure, not with its detail.
  EXPECT_NE(Unreachable::sentence(Unreachable::no_answer("a")),
            Unreachable::sentence(Unreachable::bad_answer(404, "a")));
  EXPECT_EQ(Unreachable::sentence(Unreachable::no_answer("a")),
            Unreachable::sentence(Unreachable::no_answer("b")));
}

TEST(Wire, QueryPairsAreFormEncodedBeforeTheFragment) {
  std::string url = with_query("https://h.example/p", "os", "linux");
  url = with_query(url, "q", "a b&c");
  EXPECT_EQ(url, "https://h.example/p?os=linux&q=a+b%26c");
  // The new pair joins the existing query with & and stays ahead of #top.
  EXPECT_EQ(with_query("https://h.example/p?x=1#top", "k", "v"), "https://h.example/p?x=1&k=v#top");
}

}  // namespace
}  // namespace parimonde::desktop::updating
