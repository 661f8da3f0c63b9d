// The survey's blocking jobs, run on the blocking pool for an asynchronous task.
#include <fstream>

#include <gtest/gtest.h>

#include "network/join/survey.hpp"
#include "network/join/tests/run.hpp"
#include "support/sha256.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::network::join {
namespace {

using testing::run;

// Three files of 4, 5 and 4 bytes, one of them in a subfolder, so that both depth and size make a
// difference.
TEST(Survey, AFolderIsWalkedThenTheNamedSizesHashed) {
  support::testing::TempFolder folder;
  std::filesystem::create_directory(folder / "inner");
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"a.txt", "four"}, {"inner/b.txt", "five!"}, {"c.txt", "more"}})
    std::ofstream(folder / name) << text;
  const ingest::manifest::Instance me{"Laptop", "inst-1"};

  // Without recursion only a.txt and c.txt are found; with it inner/b.txt makes three.
  auto flat = run(walk(folder.path(), me, false));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->entries.size(), 2u);
  auto all = run(walk(folder.path(), me, true));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->entries.size(), 3u);
  EXPECT_EQ(all->machine, me);

  // Only the size 4 is named, so a.txt and c.txt gain a hash and the 5-byte inner/b.txt stays
  // without one.
  auto read_back = run(read(*all, {4}, 2));
  ASSERT_TRUE(read_back);
  const auto four = support::sha256_hex({reinterpret_cast<const unsigned char*>("four"), 4});
  for (const auto& e : read_back->entries) {
    if (e.size == 4)
      EXPECT_TRUE(e.hash.has_value()) << e.path;
    else
      EXPECT_FALSE(e.hash.has_value()) << e.path;
  }
  // Holds only if a.txt comes first: c.txt has the same size but another hash.
  EXPECT_EQ(read_back->entries[0].hash, four);
}

}  // namespace
}  // namespace parimonde::network::join
