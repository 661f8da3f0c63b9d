// Name matching: the words of a name, and which candidate a file belongs to.
#include "apps/desktop/decisions/name_matching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace parimonde::desktop::decisions {
namespace {

TEST(NameWords, SplitsAtEverythingButLettersAndNumbers) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"Villa_Rosa-North.Wing 2", {"villa", "rosa", "north", "wing", "2"}},
      {"--- ... !!", {}},
      {"", {}},
      {"a  b a", {"a", "b", "a"}},
      {"ΟΔΟΣ Κάστρο", {"οδος", "κάστρο"}},  // the whole text at once: final sigma
      {"Ⅻ ½x²", {"ⅻ", "½x²"}},              // letter, fraction and superscript numbers
      {"Straße №5", {"straße", "5"}},
      {"bad\xff"
       "byte",
       {"bad", "byte"}},
  };
  for (const auto& c : cases) EXPECT_EQ(name_words(c.text), c.words) << c.text;
}

// The owner's name, or "none".
std::string owner(const std::string& path, const std::vector<std::string>& names) {
  const std::string* o = owner_of(path, names);
  return o ? *o : "none";
}

TEST(OwnerOf, PicksOnlyASingleWinner) {
  struct Case {
    std::string path;
    std::vector<std::string> names;
    std::string owner;
  };
  const std::vector<Case> cases = {
      // a name present in full, by a folder or by the stem
      {"Lake House/photo 1.jpg", {"Lake House", "Mill"}, "Lake House"},
      {"anywhere/lake house 2.jpg", {"Lake House", "Mill"}, "Lake House"},
      {"lake house.jpg", {"Lake", "Lake House"}, "Lake House"},
      {"the cosy cabin north view.jpg", {"Cosy Cabin", "Lake"}, "Cosy Cabin"},
      // numbering: a word that only begins the file's word is no match
      {"room 12.jpg", {"Room 1", "Room 12"}, "Room 12"},
      {"room 123.jpg", {"Room 1", "Room 12"}, "none"},
      {"room 1.jpg", {"Room 1", "Room 12"}, "Room 1"},
      // ties at the top leave the file unattached
      {"Hotel 2.jpg", {"Hotel A", "Hotel B"}, "none"},
      {"mill.jpg", {"Mill", "Mill"}, "none"},
      {"old-mill.jpg", {"Old Mill", "old mill!"}, "none"},
      // a folder must be the whole name, in order; the longest shared run can still win
      {"Lake Old Mill/photo.jpg", {"Old Mill Lake", "Lake"}, "Old Mill Lake"},
      {"Lake Old Mill/photo.jpg", {"Old Mill Lake"}, "Old Mill Lake"},
      {"Cosy Cabin North/x.jpg", {"Cosy Cabin", "Lake"}, "Cosy Cabin"},
      // a folder of punctuation alone shares nothing
      {"---/photo.jpg", {"Lake"}, "none"},
      // stems: a hidden file is kept whole, only the last extension goes
      {".lake", {"Lake", "Mill"}, "Lake"},
      {"lake.tar.gz", {"Tar", "Mill"}, "Tar"},
      {"lake.tar.gz", {"Gz"}, "none"},
      {"lake.", {"Lake"}, "Lake"},
      // root, "." and ".." are no names; a trailing separator is no component
      {"/./Lake/../x.jpg", {"Lake"}, "Lake"},
      {"Lake/..", {"Lake"}, "Lake"},
      {"..", {"Lake"}, "none"},
      // no names, or nothing to match
      {"lake.jpg", {}, "none"},
      {"lake.jpg", {"!!", "Mill"}, "none"},
      {"", {"Lake"}, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(owner(c.path, c.names), c.owner) << c.path << " among " << fmt::format("{}", c.names);
  }
}

TEST(OwnerOf, AnswersTheEntryItself) {
  const std::vector<std::string> names = {"Lake", "Lake"};
  EXPECT_EQ(owner_of("x/lake.jpg", std::span(names).first(1)), &names[0]);
  EXPECT_EQ(owner_of("x/lake.jpg", std::span(names).last(1)), &names[1]);
}

}  // namespace
}  // namespace parimonde::desktop::decisions
