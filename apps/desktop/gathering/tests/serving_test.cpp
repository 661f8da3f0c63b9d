/*
 * Checks how files are read for serving and how a hash leads to a file on this machine. The
 * readers take a limit in bytes and are tried at it, one below it, and on files that are not what
 * their size or type suggests. The answers have two layers: a failed read is an error, while a
 * file over the limit is a success that holds nothing or false. The index tests register manifest
 * entries and look them up by hash, without touching the files they name.
 */
#include "apps/desktop/gathering/serving.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "ingest/vetted.hpp"
#include "support/base64.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::gathering {
namespace {

using ingest::FileKind;
using ingest::manifest::Entry;

const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::filesystem::path file_of(const support::testing::TempFolder& tmp, const std::string& name,
                              const std::string& bytes) {
  const auto path = tmp / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The ten-byte file passes with a limit of 10 and gives nothing with 9; being too long is an
// answer and not an error.
TEST(ReadWholeUpTo, ReadsUpToTheLimitAndNotAByteMore) {
  support::testing::TempFolder tmp;
  const auto path = file_of(tmp, "ten", std::string(10, 'x'));
  const auto exact = read_whole_up_to(path, 10);
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ((*exact)->size(), 10u);
  const auto over = read_whole_up_to(path, 9);
  ASSERT_TRUE(over);
  EXPECT_FALSE(*over);
}

TEST(ReadWholeUpTo, AFileLongerThanItsSizeSaidIsNothing) {
  // The size the system reports for this file is 0, and reading it gives more: as a file
  // that grew between the size check and the read.
  const auto grown = read_whole_up_to("/proc/self/status", 16);
  // Opening and reading succeed, so the result is not an error. The limit has to be applied to the
  // bytes read as well as to the reported size.
  ASSERT_TRUE(grown) << grown.error().message();
  EXPECT_FALSE(*grown);
}

TEST(ReadWholeUpTo, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  support::testing::TempFolder tmp;
  const auto pipe = tmp / "pipe";
  // Opening a pipe for reading normally blocks until something opens it for writing. Nothing does
  // here, so a reader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto read = read_whole_up_to(pipe, 1 << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), ingest::NOT_ORDINARY);
  EXPECT_FALSE(read_whole_up_to(tmp / "missing", 10));
}

TEST(ReadVerifiedUpTo, AnswersOnlyTheExpectedLowerCaseHash) {
  support::testing::TempFolder tmp;
  const auto abc = file_of(tmp, "abc", "abc");
  const auto empty = file_of(tmp, "empty", "");
  EXPECT_EQ(read_verified_up_to(abc, kAbcHash, 3), (Bytes{'a', 'b', 'c'}));
  std::string upper = kAbcHash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The hash is compared as text, so the same digest in capitals does not match.
  EXPECT_EQ(read_verified_up_to(abc, upper, 3), std::nullopt);
  EXPECT_EQ(read_verified_up_to(abc, kAbcHash, 2), std::nullopt);
  // An empty file fits a limit of 0 and answers with empty bytes, which is distinct from no
  // answer.
  EXPECT_EQ(read_verified_up_to(empty, kEmptyHash, 0), Bytes{});
  // The new content has the same length as the old, so only hashing the bytes again can tell them
  // apart.
  file_of(tmp, "abc", "abd");  // edited since it was registered
  EXPECT_EQ(read_verified_up_to(abc, kAbcHash, 3), std::nullopt);
}

// Base64 turns three bytes into four characters, so padding depends on the remainder. The two long
// lengths leave remainders of 1 and 2 after whole multiples of 3 MiB; padding written anywhere but
// at the end would show.
TEST(EncodeWholeUpTo, TheTextIsTheWholeFilesBase64WhateverItsLength) {
  support::testing::TempFolder tmp;
  // Lengths around the groups of three bytes, and past the block the file is read in.
  for (const std::size_t length : {0u, 1u, 2u, 3u, 4u, (3u << 20) + 1u, (6u << 20) + 2u}) {
    SCOPED_TRACE(length);
    std::string bytes(length, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
    // index 256 gives 1792 + 1, which is 1 as a byte. A block repeated or out of place would
    // therefore change the text.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const auto path = file_of(tmp, "f", bytes);
    // The text already there must survive, as the encoding is appended to it.
    std::string out = "kept:";
    const auto encoded = encode_whole_up_to(path, length, out);
    ASSERT_TRUE(encoded && *encoded);
    EXPECT_EQ(out, "kept:" + support::base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
}

TEST(EncodeWholeUpTo, AFileOverTheLimitOrUnreadableLeavesTheTextAsItWas) {
  support::testing::TempFolder tmp;
  const auto ten = file_of(tmp, "ten", std::string(10, 'x'));
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // All four calls share this text, so a partial encoding left by one of them would show at the
  // end.
  std::string out = "kept";
  EXPECT_EQ(encode_whole_up_to(ten, 9, out), false);
  EXPECT_EQ(encode_whole_up_to("/proc/self/status", 16, out), false);  // longer than it said
  EXPECT_FALSE(encode_whole_up_to(tmp / "pipe", 1 << 20, out));
  EXPECT_FALSE(encode_whole_up_to(tmp / "missing", 10, out));
  EXPECT_EQ(out, "kept");
}

TEST(FoundHere, TheLastRegistrationOfAHashWinsAndUnhashedEntriesAreNeverRegistered) {
  Gathered gathered;
  const std::vector<Entry> first = {{"/a/one", 1, FileKind::Other, "h1"},
                                    {"/a/plain", 1, FileKind::Other, std::nullopt},
                                    {"/a/two", 1, FileKind::Other, "h1"}};
  now_serving(gathered, "me", first);
  // /a/one and /a/two share a hash, and the later entry of the same list wins. The next call then
  // replaces it in turn.
  EXPECT_EQ(found_here(gathered, "h1"), std::filesystem::path("/a/two"));
  now_serving(gathered, "me", std::vector<Entry>{{"/b/three", 1, FileKind::Other, "h1"}});
  EXPECT_EQ(found_here(gathered, "h1"), std::filesystem::path("/b/three"));
  // One hash was registered three times and the plain entry has none, so the index holds a single
  // key.
  EXPECT_EQ((*gathered.found_here.lock())->size(), 1u);
  EXPECT_EQ(found_here(gathered, "H1"), std::nullopt);
}

TEST(FoundHere, APoisonedIndexFindsAndRegistersNothing) {
  Gathered gathered;
  now_serving(gathered, "me", std::vector<Entry>{{"/a", 1, FileKind::Other, "h"}});
  (*gathered.found_here.lock()).poison();
  now_serving(gathered, "me", std::vector<Entry>{{"/b", 1, FileKind::Other, "g"}});
  EXPECT_EQ(found_here(gathered, "h"), std::nullopt);
}

}  // namespace
}  // namespace parimonde::desktop::gathering
