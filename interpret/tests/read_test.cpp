/*
 * Checks which names a passage is found to mention, mostly through a table of short texts run
 * through about(), with separate tests for the decimal point, for part() and for stem(). The
 * table's expected values are positions in the list of names, not the names themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpret/read.hpp"

namespace parimonde::interpret::read {
namespace {

TEST(About, CasesOfTheRule) {
  struct Case {
    std::string_view name, text;
    std::vector<std::string> names;
    std::vector<std::size_t> out;
  };
  const std::vector<std::string> trees{"Alder", "Birch"};
  // Several cases differ by one word to pin down a single rule. In "Alder vs however Birch" the
  // clause word starts a new clause, so "vs", two words before "Birch", no longer cancels it; in
  // "Alder beside Birch" nothing cuts and "beside" cancels. In "than Alder big Alder" the second
  // "Alder" has just "big" and "Alder" before it and counts.
  const Case cases[] = {
      {"empty text", "", trees, {}},
      {"punctuation only", "...!?", trees, {}},
      {"no names", "Alder is here.", {}, {}},
      {"name without a key", "The one is best.", {"The One"}, {}},
      {"key is the first qualifying word", "We liked the north side.", {"North Lodge"}, {0}},
      {"later words of a name do not count", "The lodge was warm.", {"North Lodge"}, {}},
      {"stems join forms", "Good for gardening.", {"Gardens"}, {0}},
      {"any stems to ani, which is no stop word", "Any colour will do.", {"Any Colour"}, {0}},
      {"than cancels",
       "The Harbour flat is bigger than the Station flat.",
       {"Harbour flat", "Station flat"},
       {0}},
      {"and opens a clause",
       "Harbour flat, and Station flat too",
       {"Harbour flat", "Station flat"},
       {0, 1}},
      {"compared two words before", "compared with Harbour", {"Harbour"}, {}},
      {"vs cancels", "Alder vs Birch", trees, {0}},
      {"vs. ends a sentence", "Alder vs. Birch", trees, {0, 1}},
      {"unlike, then a comma", "Unlike Alder, Birch is warm", trees, {1}},
      {"merged number", "Twenty-five rooms", {"Five Oaks"}, {}},
      {"unmerged numbers", "twenty five rooms", {"Five Oaks"}, {0}},
      {"ascending whatever the order", "Birch first, then Alder.", trees, {0, 1}},
      {"same key answers both", "Alder wood.", {"Alder", "alders"}, {0, 1}},
      {"a cancelled mention does not end the scan", "than Alder big Alder", {"Alder"}, {0}},
      {"however cuts the clause before Birch", "Alder vs however Birch", trees, {0, 1}},
      {"whereas cuts the clause before Birch", "Alder vs whereas Birch", trees, {0, 1}},
      {"besides cuts the clause before Birch", "Alder vs besides Birch", trees, {0, 1}},
      {"beside is a contrast, not a clause word", "Alder beside Birch", trees, {0}},
      {"one-hundred-twenty merges once", "one-hundred-twenty acres", {"Twenty Acres"}, {0}},
      {"a clause word opening a sentence stays in its clause", "Plus costs less.", {"Plus"}, {0}},
      {"a clause word opening a clause stays in it", "Alder and plus more.", {"Plus"}, {0}},
      {"a clause word inside a sentence belongs to no clause", "Alder plus more.", {"Plus"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(about(c.text, c.names), c.out) << c.name;
}

TEST(About, DecimalPointDoesNotEndASentence) {
  // Read as one sentence, "than" two words before "units" cancels the mention; cut at the
  // point, "5 units" would mention it.
  EXPECT_EQ(about("Better than 3.5 units. Next sentence", std::vector<std::string>{"Units"}),
            std::vector<std::size_t>{});
  // Here a space follows the point, so the sentence ends there. "Units" then opens the next one
  // with no word before it to cancel the mention.
  EXPECT_EQ(about("Better than 3. Units here", std::vector<std::string>{"Units"}),
            std::vector<std::size_t>{0});
}

TEST(Part, CopiesTheRange) {
  // The middle token has follows_break set, to show that the flag is copied with the words. Index
  // 3 is the size of the sentence, the highest end part() accepts.
  const Sentence s{{{"a", "a", false}, {"b", "b", true}, {"c", "c", false}}};
  EXPECT_EQ(part(s, 1, 3).tokens, (std::vector<Token>{{"b", "b", true}, {"c", "c", false}}));
}

// Other rules rest on these stems: "garden" joins the forms of a name, "ani" gets past the stop
// words, and "compar" is an entry among the contrast words.
TEST(Stem, English) {
  EXPECT_EQ(stem("gardening"), "garden");
  EXPECT_EQ(stem("any"), "ani");
  EXPECT_EQ(stem("compared"), "compar");
}

}  // namespace
}  // namespace parimonde::interpret::read
