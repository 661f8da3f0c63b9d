/*
 * Checks the digests of files against the sha256sum command, used as an independent reference. For
 * fingerprints, the bytes that should be covered are assembled by hand in a second file and hashed
 * by the command, which pins the exact layout: length, time, first block and, for larger files,
 * last block. Full hashes are compared with the command run on the same content. The tests need
 * popen and sha256sum on the path.
 */
#include "ingest/scanning/digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The first word `sha256sum` prints for the file.
std::string sha256sum(const fs::path& path) {
  const std::string command = "sha256sum '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  // 64 hex digits plus a zero byte that ends the string; the file name printed after them is never
  // read.
  char out[65] = {};
  EXPECT_EQ(std::fread(out, 1, 64, pipe), 64u);
  ::pclose(pipe);
  return out;
}

// The eight bytes of `v`, lowest first: 0x0102 gives 02 01 and then six zeros.
std::string le64(std::uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

// Bytes that differ from position to position.
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  // The product alone would repeat every 256 bytes. The i / 251 term breaks that up: byte 0 is 0
  // and byte 256 is 1, so blocks read from the wrong offset show up.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return out;
}

// Sets the modification time to `ms` milliseconds after the epoch.
void set_modified(const fs::path& path, std::int64_t ms) {
  const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000},
                             {ms / 1000, (ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Fingerprint : public ::testing::Test {
 protected:
  // The fingerprint of `bytes` written to a file modified at `ms`, and beside it the
  // sha256sum of what it should cover.
  std::pair<std::string, std::string> both(const std::string& bytes, std::int64_t ms,
                                           bool tail_expected) {
    const auto file = scratch.write("f.bin", bytes);
    // Must follow the write, which sets the modification time to the present.
    set_modified(file, ms);
    std::string covered =
        le64(bytes.size()) + le64(static_cast<std::uint64_t>(ms)) + bytes.substr(0, 65536);
    // The last 65536 bytes, which needs at least that many: for a smaller size the subtraction
    // would wrap around.
    if (tail_expected) covered += bytes.substr(bytes.size() - 65536);
    const auto expected = scratch.write("covered.bin", covered);
    auto got = fingerprint(file);
    EXPECT_TRUE(got) << got.error().message();
    return {got.value_or(""), sha256sum(expected)};
  }
  ScratchFolder scratch;
};

// 131072 is twice 65536 and still has no tail. At 131073 the tail starts at offset 65537, so the
// byte at offset 65536 lies in neither block.
TEST_F(Fingerprint, CoversSizeTimeHeadAndOnlyAboveTwiceTheBlockTheTail) {
  const std::int64_t ms = 1'700'000'000'123;
  for (auto [size, tail] : {std::pair{std::size_t{0}, false},
                            {10, false},
                            {65536, false},
                            {65537, false},
                            {131072, false},
                            {131073, true},
                            {300000, true}}) {
    auto [got, expected] = both(pattern(size), ms, tail);
    EXPECT_EQ(got, expected) << size;
    EXPECT_EQ(got.size(), 64u);
  }
}

TEST_F(Fingerprint, AChangeBeyondTheHeadIsSeenOnlyWhenTheTailIsRead) {
  const std::int64_t ms = 1'600'000'000'000;
  for (auto [size, seen] : {std::pair{std::size_t{131072}, false}, {131073, true}}) {
    std::string bytes = pattern(size);
    const auto before = both(bytes, ms, seen).first;
    // Length and time are the same in both runs, so only this byte can change the result. At
    // 131072 bytes it lies past the head and no tail is read, so the fingerprint stays equal.
    bytes.back() ^= 0x55;
    const auto after = both(bytes, ms, seen).first;
    EXPECT_EQ(before != after, seen) << size;
  }
}

TEST_F(Fingerprint, RefusesWhatIsNotARegularFile) {
  auto r = fingerprint(scratch.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), NOT_ORDINARY);
  EXPECT_EQ(fingerprint(scratch / "missing").error().message(),
            "No such file or directory (os error 2)");
}

TEST(HashOf, AgreesWithSha256sumFromTheCurrentPosition) {
  ScratchFolder scratch;
  for (std::size_t size : {0, 1, 65536, 65537, 400'001}) {
    const auto path = scratch.write("h.bin", pattern(size));
    auto file = open_ordinary(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(hash_of(*file).value(), sha256sum(path)) << size;
  }
  // With 70000 bytes and a start at 1000, the hash must cover the last 69000 bytes and match a
  // file that holds just those.
  const std::string bytes = pattern(70000);
  const auto path = scratch.write("h.bin", bytes);
  const auto rest = scratch.write("rest.bin", bytes.substr(1000));
  auto file = open_ordinary(path);
  ASSERT_TRUE(file->seek(1000, SEEK_SET));
  EXPECT_EQ(hash_of(*file).value(), sha256sum(rest));
}

TEST(ModifiedMs, IsWholeMillisecondsAndNoneBeforeTheEpoch) {
  struct stat st {};
  // The nanoseconds are cut, not rounded: 987'654'321 ns gives 987 ms, and 1234 s adds 1'234'000.
  st.st_mtim = {1234, 987'654'321};
  EXPECT_EQ(modified_ms(st), 1'234'987);
  st.st_mtim = {-5, 0};
  EXPECT_EQ(modified_ms(st), std::nullopt);
}

}  // namespace
}  // namespace parimonde::ingest
