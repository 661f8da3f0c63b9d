// The corpus union: sightings grouped by hash, the totals, and who holds a content.
#include "ingest/scanning/corpus_union.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parimonde::ingest::manifest {
namespace {

const std::string kTen = std::string(64, 'a');
const std::string kOther = std::string(64, 'b');

Entry entry(std::string path, std::uint64_t size, std::optional<std::string> hash) {
  const FileKind kind = kind_of(path);
  return Entry{std::move(path), size, kind, std::move(hash)};
}

TEST(CorpusUnion, TotalsOfTwoEqualFilesAndOneUnhashed) {
  const Manifest m{{"desk", "id-1"},
                   "/r",
                   {entry("/r/a.jpg", 10, kTen), entry("/r/b.png", 10, kTen),
                    entry("/r/c.txt", 7, std::nullopt)}};
  const Corpus c = Corpus::of(std::vector{m});
  EXPECT_EQ(c.collapsed(), (Collapsed{1, 3, 2, 1, 10}));
  ASSERT_EQ(c.blobs.size(), 1u);
  const Blob& blob = c.blobs.at(kTen);
  // Size and kind come from the first entry with the hash; sightings keep their own.
  EXPECT_EQ(blob.kind, FileKind::Image);
  EXPECT_EQ(blob.size, 10u);
  EXPECT_EQ(blob.seen, (std::vector<Seen>{{m.machine, "/r/a.jpg", 10, FileKind::Image},
                                          {m.machine, "/r/b.png", 10, FileKind::Image}}));
  EXPECT_EQ(c.unshared, (std::vector<Seen>{{m.machine, "/r/c.txt", 7, FileKind::Text}}));
}

TEST(CorpusUnion, EmptyCorporaAndMachinesWithoutEntries) {
  EXPECT_EQ(Corpus{}.collapsed(), Collapsed{});
  EXPECT_EQ(Corpus::of({}).collapsed(), Collapsed{});
  const Manifest empty{{"laptop", "id-2"}, "/home/x", {}};
  const Manifest again{{"laptop renamed", "id-2"}, "/home/y", {}};
  EXPECT_EQ(Corpus::of(std::vector{empty, again}).collapsed(), (Collapsed{1, 0, 0, 0, 0}));
}

TEST(CorpusUnion, NothingIsMergedByPathOrMachine) {
  // One folder reported twice by one machine is two sightings of each file.
  const Manifest m{{"desk", "id-1"}, "/r", {entry("/r/a.jpg", 100, kTen)}};
  const Manifest other{{"desk", "id-9"}, "/s", {entry("/s/x.mp3", 4, kOther)}};
  const Corpus c = Corpus::of(std::vector{m, m, other});
  EXPECT_EQ(c.collapsed(), (Collapsed{2, 3, 2, 1, 100}));
  EXPECT_EQ(c.machines, (std::set<std::string>{"id-1", "id-9"}));
  // Sizes large enough to wrap are summed modulo 2^64.
  const std::uint64_t big = 1ull << 63;
  const Manifest huge{
      {"n", "id-3"},
      "/h",
      {entry("/h/1", big, kOther), entry("/h/2", big, kOther), entry("/h/3", big, kOther)}};
  EXPECT_EQ(Corpus::of(std::vector{huge}).collapsed().bytes_saved, 0u);
}

TEST(CorpusUnion, WhoHasAnswersEachMachineOnceByNameThenId) {
  const Instance zed{"zed", "id-1"};
  const Instance anna{"anna", "id-2"};
  const Instance anna_too{"anna", "id-0"};
  const Corpus c = Corpus::of(std::vector<Manifest>{
      {zed, "/z", {entry("/z/1.wav", 10, kTen), entry("/z/2.wav", 10, kTen)}},
      {anna, "/a", {entry("/a/1.wav", 10, kTen)}},
      {anna_too, "/b", {entry("/b/1.wav", 10, kTen), entry("/b/2.txt", 3, kOther)}},
      // The same id under a later name: the last sighting's instance is answered.
      {Instance{"zed (new)", "id-1"}, "/z2", {entry("/z2/1.wav", 10, kTen)}},
  });
  EXPECT_EQ(c.who_has(kTen), (std::vector<Instance>{anna_too, anna, {"zed (new)", "id-1"}}));
  EXPECT_EQ(c.who_has(kOther), (std::vector<Instance>{anna_too}));
  EXPECT_TRUE(c.who_has(std::string(64, 'f')).empty());
  EXPECT_TRUE(c.who_has("").empty());
}

}  // namespace
}  // namespace parimonde::ingest::manifest
