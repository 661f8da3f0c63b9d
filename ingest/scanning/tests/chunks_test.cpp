// Cutting files into content-defined pieces: the fixed table, the cut rule against a
// plain rendering of it, independence from read sizes, the pieces two near-identical files
// share, the pieces still wanted, and the exact JSON form.
#include "ingest/scanning/chunks.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"
#include "support/json.hpp"
#include "support/sha256.hpp"

namespace parimonde::ingest::chunks {
namespace {

namespace json = support::json;

using Bytes = std::vector<unsigned char>;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and platform; each byte is the low eight bits of one draw.
Bytes random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(gen());
  return out;
}

// A source over `bytes` that hands out at most `step` bytes a read.
Read reads_of(const Bytes& bytes, std::size_t step) {
  // The position is shared by all copies of the returned function, so a copy goes on where the
  // other stopped. `bytes` is only referenced and must outlive the source.
  auto at = std::make_shared<std::size_t>(0);
  return [&bytes, step, at](std::span<std::byte> into) -> support::IoResult<std::size_t> {
    // Once everything is handed out the last term is 0 and the read reports no bytes.
    const std::size_t n = std::min({step, into.size(), bytes.size() - *at});
    std::memcpy(into.data(), bytes.data() + *at, n);
    *at += n;
    return n;
  };
}

// A failed call marks the test as failed and yields an empty record, so the caller's later checks
// run without touching a missing value.
Chunked chunked(const Bytes& bytes, std::size_t step = kReadBuffer) {
  auto out = chunk_reads(reads_of(bytes, step));
  EXPECT_TRUE(out);
  return out ? *out : Chunked{};
}

std::vector<std::uint32_t> lengths(const Chunked& c) {
  std::vector<std::uint32_t> out;
  for (const auto& p : c.pieces) out.push_back(p.length);
  return out;
}

// The rule written plainly: the rolling value from the piece's first byte, every byte.
std::vector<std::uint32_t> plain_lengths(const Bytes& b) {
  std::vector<std::uint32_t> out;
  std::size_t p = 0;
  while (p < b.size()) {
    const std::size_t rest = b.size() - p;
    std::size_t length = rest;
    // With 16384 bytes or fewer left, the rest is one piece and no boundary is looked for.
    if (rest > 16384) {
      // When no boundary is met, this cap stands as the length, which is the forced cut.
      length = std::min<std::size_t>(rest, 262144);
      std::uint64_t h = 0;
      for (std::size_t i = 0; i < length; ++i) {
        // Each step doubles what came before, so after 16 steps a byte no longer reaches the low
        // 16 bits. The test at i = 16384 therefore depends on bytes 16369 to 16384 only.
        h = 2 * h + TABLE[b[p + i]];
        // The byte that meets the test is the last of its piece: a hit at i = 16384 gives 16385,
        // the shortest piece a boundary can make.
        if (i >= 16384 && (h & 0xFFFF) == 0) {
          length = i + 1;
          break;
        }
      }
    }
    out.push_back(static_cast<std::uint32_t>(length));
    p += length;
  }
  return out;
}

// `n` random bytes whose byte `at` (at least 16384) is the first to meet the boundary test.
Bytes meeting_boundary_at(std::size_t at, std::size_t n) {
  for (std::uint64_t seed = 100;; ++seed) {
    Bytes b = random_bytes(n, seed);
    std::uint64_t h = 0;
    bool early = false;
    // Stops short of `at`, so that byte can still be chosen. A seed whose content already cuts at
    // an earlier tested byte is dropped.
    for (std::size_t i = 0; i < at; ++i) {
      h = 2 * h + TABLE[b[i]];
      early = early || (i >= 16384 && (h & 0xFFFF) == 0);
    }
    if (early) continue;
    // Looks for a value of byte `at` that brings the low 16 bits to zero. There are 256 tries
    // against 65536 remainders, so roughly one seed in 256 succeeds and the outer loop usually
    // runs many times.
    for (unsigned v = 0; v < 256; ++v) {
      if (((2 * h + TABLE[v]) & 0xFFFF) == 0) {
        b[at] = static_cast<unsigned char>(v);
        return b;
      }
    }
  }
}

TEST(ChunkTable, KeepsItsFixedEntriesAndIsDistinct) {
  const std::uint64_t first[] = {0x7f6c280beaa8e3e7, 0xe47119871cf9abe0, 0x35174a4158b8a0b7,
                                 0x62ce1ffad85b1c36, 0xec83972c97b6678e, 0x0cf91633be7328c1,
                                 0x101f5e859d7dded0, 0x1fd897255030916d};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(TABLE[i], first[i]) << i;
  // Two byte values with the same entry would look alike to the rolling value.
  EXPECT_EQ(std::set<std::uint64_t>(TABLE.begin(), TABLE.end()).size(), 256u);
  // The derived entries are fixed for all time: two machines must cut alike. These pin the
  // generator; the digest is over the 256 entries as little-endian bytes.
  EXPECT_EQ(TABLE[8], 0xced73d0b16ffcd75ull);
  EXPECT_EQ(TABLE[255], 0x5541fa800c702d5dull);
  unsigned char bytes[256 * 8];
  // Shifting the bytes out, rather than copying memory, gives the same digest whatever the byte
  // order of the machine.
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t k = 0; k < 8; ++k)
      bytes[i * 8 + k] = static_cast<unsigned char>(TABLE[i] >> (8 * k));
  EXPECT_EQ(support::sha256_hex(bytes),
            "a903c46181ab26d65da7f58a2249cc0d74d4ee32d1b99ab5fc8373110e6a2f3f");
}

TEST(Chunks, CutsWhereThePlainRuleCuts) {
  // Random content cuts often (one byte in 65536 past the smallest length); a run of zeros
  // never does, so it is cut by force.
  Bytes mixed = random_bytes(3'000'000, 1);
  std::fill(mixed.begin() + 1'000'000, mixed.begin() + 1'700'000, 0);
  // Boundaries on the first tested bytes, where the rolling value has just begun.
  const Bytes cases[] = {mixed,
                         random_bytes(16384, 2),
                         random_bytes(16385, 3),
                         random_bytes(262144 + 16385, 4),
                         random_bytes(700'001, 5),
                         meeting_boundary_at(16384, 40'000),
                         meeting_boundary_at(16390, 40'000),
                         meeting_boundary_at(16399, 40'000)};
  // The sizes sit on the edges of the rule: 16384 bytes are never tested, 16385 have one tested
  // byte, and 262144 + 16385 leave one tested byte after a forced cut. Of the placed boundaries,
  // 16384 and 16390 depend on bytes before the first tested one; 16399 is the first whose 16
  // deciding bytes all lie at or after 16384.
  for (const Bytes& bytes : cases) {
    const Chunked c = chunked(bytes);
    const auto got = lengths(c);
    EXPECT_EQ(got, plain_lengths(bytes)) << bytes.size();
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const auto& piece = c.pieces[i];
      EXPECT_LE(piece.length, 262144u);
      // The last piece takes whatever is left and may be shorter.
      if (i + 1 < c.pieces.size()) {
        EXPECT_GE(piece.length, 16385u);
      }
      // The slice starts at the sum of the lengths so far, so this also shows that the pieces
      // follow each other in order without gap or overlap.
      EXPECT_EQ(piece.hash, support::sha256_hex(std::span(bytes).subspan(at, piece.length)));
      at += piece.length;
    }
    EXPECT_EQ(c.size, bytes.size());
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(c.whole, support::sha256_hex(bytes));
  }
  // 3,000,000 bytes under a cap of 262144 need at least 12 pieces.
  EXPECT_GT(lengths(chunked(mixed)).size(), 10u);
  // The 23615 bytes after the cut are long enough to be tested again; the expected list relies on
  // this content having no second boundary there.
  EXPECT_EQ(lengths(chunked(meeting_boundary_at(16384, 40'000))),
            (std::vector<std::uint32_t>{16385, 40'000 - 16385}));
}

TEST(Chunks, ShortFilesAreOnePieceOrNone) {
  const Chunked empty = chunked({});
  EXPECT_EQ(empty.whole, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(empty.size, 0u);
  // A record without pieces is valid: empty content has a whole hash but nothing to cut.
  EXPECT_TRUE(empty.pieces.empty());
  for (std::size_t n : {1u, 16384u, 16385u}) {
    // Zeros never meet the boundary test; the last byte of the third 16385-byte case does.
    std::vector<Bytes> cases{Bytes(n, 0), random_bytes(n, n)};
    // Here the boundary falls on the very last byte, which must not leave an empty second piece.
    if (n == 16385) cases.push_back(meeting_boundary_at(16384, n));
    for (const Bytes& bytes : cases) {
      const Chunked c = chunked(bytes);
      ASSERT_EQ(c.pieces.size(), 1u) << n;
      EXPECT_EQ(c.pieces[0].length, n);
      EXPECT_EQ(c.pieces[0].hash, c.whole);
    }
  }
}

TEST(Chunks, MillionZerosAreCutByForce) {
  const Chunked c = chunked(Bytes(1'000'000, 0));
  // After 16 zeros the low 16 bits of the rolling value settle at minus those of TABLE[0], 0x10000
  // - 0xe3e7 = 0x1c19, which is not zero, so no boundary is met. Three pieces at the cap take
  // 786432 bytes and leave 213568.
  EXPECT_EQ(lengths(c), (std::vector<std::uint32_t>{262144, 262144, 262144, 213568}));
}

TEST(Chunks, ReadSizesDoNotMoveCuts) {
  const Bytes bytes = random_bytes(5'000'000, 7);
  const Chunked whole_reads = chunked(bytes);
  EXPECT_EQ(chunked(bytes, 4096), whole_reads);
  EXPECT_EQ(chunked(bytes, 1 << 20), whole_reads);
  // An odd read size divides neither 16384 nor 262144, so the ends of reads drift against the
  // piece limits.
  EXPECT_EQ(chunked(bytes, 4093), whole_reads);
}

TEST(Chunks, AnInsertedByteChangesOnlyThePiecesAroundIt) {
  const Bytes original = random_bytes(50'000'000, 11);
  Bytes edited = original;
  // Byte 1000 lies in the first piece, ahead of any tested byte. As a boundary depends on just 16
  // bytes, the two cuttings can fall into step again at a boundary both accept, one byte further
  // on in the edited copy.
  edited.insert(edited.begin() + 1000, 0x5a);
  const Chunked a = chunked(original);
  const Chunked b = chunked(edited);
  // Comparing by hash ignores offsets, which all move by one after the insertion.
  std::set<std::string> held;
  for (const auto& p : a.pieces) held.insert(p.hash);
  std::size_t fresh = 0;
  for (const auto& p : b.pieces) fresh += held.contains(p.hash) ? 0 : 1;
  EXPECT_GT(b.pieces.size(), 100u);
  // The piece holding the new byte must differ; the upper limit allows one more before the cuts
  // agree again.
  EXPECT_GE(fresh, 1u);
  EXPECT_LE(fresh, 2u);
  // Only the leading pieces differ.
  for (std::size_t i = 2; i < b.pieces.size(); ++i)
    EXPECT_TRUE(held.contains(b.pieces[i].hash)) << i;
}

TEST(Chunks, AFailedReadEndsTheCall) {
  const Bytes bytes = random_bytes(2'000'000, 13);
  auto inner = reads_of(bytes, 100'000);
  int calls = 0;
  auto out = chunk_reads([&](std::span<std::byte> into) -> support::IoResult<std::size_t> {
    // Seven reads deliver at most 700,000 of the 2,000,000 bytes, so the error arrives midway, and
    // the call must return it instead of the pieces found so far.
    if (++calls == 8) return std::unexpected(support::IoError::of(EIO));
    return inner(into);
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "Input/output error (os error 5)");
}

TEST(ChunkFile, ReadsOrdinaryFilesAndRefusesTheRest) {
  testing::ScratchFolder scratch;
  const Bytes bytes = random_bytes(1'500'000, 17);
  const auto file = scratch.write("a.bin", std::string(bytes.begin(), bytes.end()));
  auto read = chunk(file);
  ASSERT_TRUE(read) << read.error().message();
  // The file must give the same record as the same bytes read from memory, hashes included.
  EXPECT_EQ(*read, chunked(bytes));
  auto empty = chunk(scratch.write("empty", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, chunked({}));

  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  // A FIFO without a writer is refused at once rather than waited on.
  for (const auto& path : {scratch / "pipe", scratch.path()}) {
    auto refused = chunk(path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().message(), NOT_ORDINARY);
  }
  auto missing = chunk(scratch / "missing");
  ASSERT_FALSE(missing);
  // A path that does not exist gives the system's own error text, not NOT_ORDINARY.
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(Wanted, ListsMissingPiecesAtTheirOffsetsAndRepeatsAtEach) {
  // Three equal forced pieces and a tail.
  const Chunked c = chunked(Bytes(1'000'000, 0));
  const std::string zeros = c.pieces[0].hash;
  const std::string tail = c.pieces[3].hash;
  // Equal content has equal hashes, so the three zero pieces differ only in offset.
  ASSERT_EQ(c.pieces[1].hash, zeros);
  using W = std::vector<Wanted>;
  EXPECT_EQ(c.wanted({}), (W{{zeros, 262144, 0},
                             {zeros, 262144, 262144},
                             {zeros, 262144, 524288},
                             {tail, 213568, 786432}}));
  // One held hash covers every piece that carries it: all three zero pieces drop out, and the tail
  // keeps its offset of 3 * 262144 = 786432.
  const std::string only_zeros[] = {zeros};
  EXPECT_EQ(c.wanted(only_zeros), (W{{tail, 213568, 786432}}));
  // A held name that matches no piece changes nothing.
  const std::string only_tail[] = {tail, "not a piece"};
  EXPECT_EQ(c.wanted(only_tail),
            (W{{zeros, 262144, 0}, {zeros, 262144, 262144}, {zeros, 262144, 524288}}));
  const std::string both[] = {tail, zeros};
  EXPECT_TRUE(c.wanted(both).empty());
}

TEST(ChunkedJson, RoundTripsByteForByte) {
  const std::string text = R"({"whole":"e3b0","size":40000,"pieces":[{"hash":"aa","length":20000},)"
                           R"({"hash":"bb","length":20000}]})";
  auto read = json::read_text(text, read_chunked);
  ASSERT_TRUE(read) << read.error().describe();
  EXPECT_EQ(read->size, 40000u);
  EXPECT_EQ(read->pieces.size(), 2u);
  // Writing back must restore the exact text, so the key order and the lack of spaces are part of
  // the form.
  EXPECT_EQ(json::text_of(*read), text);
  EXPECT_EQ(json::text_of(Chunked{"ab", 0, {}}), R"({"whole":"ab","size":0,"pieces":[]})");
  // Keys in another order, and keys this reader does not know, read the same record.
  auto shuffled = json::read_text(
      R"({"pieces":[{"extra":1,"length":20000,"hash":"aa"},{"hash":"bb","length":20000}],)"
      R"("new":[1],"size":40000,"whole":"e3b0"})",
      read_chunked);
  ASSERT_TRUE(shuffled);
  EXPECT_EQ(*shuffled, *read);
}

TEST(ChunkedJson, RefusesRepeatedMissingAndMistypedKeys) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // Columns count from 1 and name the last character read. In the first case 22 characters precede
  // the repeated key, whose closing quote is column 28; a missing field shows only at the closing
  // brace, column 25 in the second.
  const Case cases[] = {
      {R"({"whole":"a","size":1,"size":1,"pieces":[]})",
       "duplicate field `size` at line 1 column 28"},
      {R"({"whole":"a","pieces":[]})", "missing field `size` at line 1 column 25"},
      {R"({"whole":"a","size":"1","pieces":[]})",
       "invalid type: string \"1\", expected u64 at line 1 column 23"},
      {R"({"whole":"a","size":-1,"pieces":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 22"},
      {R"({"whole":"a","size":1,"pieces":{}})",
       "invalid type: map, expected a sequence at line 1 column 33"},
      {R"({"whole":"a","size":1,"pieces":[{"hash":"x"}]})",
       "missing field `length` at line 1 column 44"},
      {R"({"whole":"a","size":1,"pieces":[{"hash":"x","length":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 63"},
      {R"({"whole":"a","size":1,"pieces":[{"hash":"x","length":4294967295}]})", "accepted"},
      {R"({"whole":null,"size":1,"pieces":[]})",
       "invalid type: null, expected a string at line 1 column 13"},
      {R"([])", "invalid type: sequence, expected struct Chunked at line 1 column 2"},
  };
  // "accepted" stands for a successful read: 4294967295 is the largest length a u32 holds, and one
  // more is refused. The accepted case also shows that the reader does not compare `size` with the
  // sum of the lengths.
  for (const auto& c : cases) {
    auto read = json::read_text(c.text, read_chunked);
    EXPECT_EQ(read ? "accepted" : read.error().describe(), c.refusal) << c.text;
  }
}

}  // namespace
}  // namespace parimonde::ingest::chunks
