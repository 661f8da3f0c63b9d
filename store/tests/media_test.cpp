/*
 * Exercises reading media items: the list for a candidate, lookups by path, id and checksum, and
 * the JSON text of an item. The fixture puts cand-a and cand-b in dec-1 and cand-z in dec-2, so a
 * lookup bound to one decision can be tried with items of the other. Rows are inserted by SQL and
 * read back through store::Media. An absent item gives an empty result, while a column that cannot
 * be read fails the call as Corrupt.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;
using model::MediaId;
using model::MediaKind;
using model::MediaRole;

// Checksum, focal region, missing, size and preview keep their defaults, so a test sets just those
// it expects to differ.
MediaItem item(const std::string& id, const std::string& path, MediaKind kind, MediaRole role) {
  MediaItem m;
  m.id = MediaId(id);
  m.path = path;
  m.kind = kind;
  m.role = role;
  return m;
}

class Media : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
    add_candidate("dec-1", "cand-a");
    add_candidate("dec-1", "cand-b");
    add_candidate("dec-2", "cand-z");
  }

  // A row as the command log's apply step writes it, with the columns it never sets open
  // to the test.
  void add_item(const std::string& id, const std::string& candidate, const std::string& path,
                std::int64_t position, const std::string& kind = "IMAGE",
                const std::string& role = "PRIMARY",
                const std::optional<std::string>& checksum = std::nullopt,
                const std::optional<std::string>& focal = std::nullopt, std::int64_t missing = 0) {
    // The values are bound in the order of the columns, where missing comes before position, the
    // reverse of this helper's parameters. Both are integers, so a swap would go through without
    // an error.
    run("INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, focal_json, "
        "missing, position, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 7)",
        id, candidate, path, checksum, kind, role, focal, missing, position);
  }

  // A failed read is reported here before the empty list is returned, so a test that expects no
  // items cannot pass by accident.
  std::vector<MediaItem> media(const std::string& candidate) {
    auto read = store::Media(store()).media_of(candidate);
    EXPECT_TRUE(read) << read.error().message();
    return read ? *read : std::vector<MediaItem>{};
  }
};

TEST_F(Media, ItemsComeInPositionOrderWithEveryStoredColumn) {
  // Inserted in the order 2, 0, 1, so that insertion order cannot pass for position order.
  add_item("m2", "cand-a", "/p/two.wav", 2, "AUDIO", "DETAIL", "ab12");
  add_item("m0", "cand-a", "/p/zero.png", 0, "IMAGE", "PRIMARY", std::nullopt,
           R"({"x":0.25,"y":0,"width":1,"height":0.5})");
  add_item("m1", "cand-a", "/p/one.pdf", 1, "DOCUMENT", "DOCUMENT", std::nullopt, std::nullopt, 5);
  add_item("other", "cand-b", "/p/other.png", 0);

  MediaItem zero = item("m0", "/p/zero.png", MediaKind::Image, MediaRole::Primary);
  // The integers 0 and 1 in the JSON read as floats, and 0.25 and 0.5 are exact in binary, so
  // comparing with == holds.
  zero.focal_region = model::FocalRegion{0.25f, 0, 1, 0.5f};
  MediaItem one = item("m1", "/p/one.pdf", MediaKind::Document, MediaRole::Document);
  // The row stores 5: a value other than zero counts as missing.
  one.missing = true;
  MediaItem two = item("m2", "/p/two.wav", MediaKind::Audio, MediaRole::Detail);
  two.checksum = "ab12";
  EXPECT_EQ(media("cand-a"), (std::vector<MediaItem>{zero, one, two}));
  EXPECT_TRUE(media("cand-none").empty());
}

TEST_F(Media, AnUnreadableColumnFailsTheWholeList) {
  // Sits at position 0, ahead of the bad row at position 1, so a reader that handed back what it
  // had read so far would be noticed.
  add_item("good", "cand-a", "/p/good.png", 0);
  struct Case {
    const char* what;
    const char* sql;
  };
  // These INSERTs name no columns, so the values follow the table's own order; a column added to
  // or moved within media_items has to be matched here.
  const Case cases[] = {
      {"focal region without height",
       R"(INSERT INTO media_items VALUES ('bad', 'cand-a', '/p', NULL, 'IMAGE', 'PRIMARY',
          '{"x":0,"y":0,"width":1}', 0, 1, 7))"},
      {"focal region that is not JSON",
       "INSERT INTO media_items VALUES ('bad', 'cand-a', '/p', NULL, 'IMAGE', 'PRIMARY', "
       "'[0,0', 0, 1, 7)"},
      {"role outside the list",
       "INSERT INTO media_items VALUES ('bad', 'cand-a', '/p', NULL, 'IMAGE', 'COVER', NULL, 0, "
       "1, 7)"},
      {"kind in lower case",
       "INSERT INTO media_items VALUES ('bad', 'cand-a', '/p', NULL, 'image', 'PRIMARY', NULL, 0, "
       "1, 7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.sql);
    auto read = store::Media(store()).media_of("cand-a");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), StoreError::Kind::Corrupt);
    run("DELETE FROM media_items WHERE id = 'bad'");
  }
  // With the last bad row gone the list reads again, so the failures came from those rows alone.
  EXPECT_EQ(media("cand-a").size(), 1u);
}

TEST_F(Media, APathIsFoundExactlyAndOnlyInItsDecision) {
  add_item("m-a", "cand-a", "/Photos/Beach.JPG", 0, "IMAGE", "PRIMARY", "c0ffee");
  add_item("m-b", "cand-b", "/Photos/plain.png", 0);
  add_item("m-z", "cand-z", "/Photos/elsewhere.png", 0);
  // Archiving a candidate does not hide its media from the lookup: the path of m-b is still
  // expected to be found.
  ASSERT_TRUE(store::Candidates(store()).set_archived("cand-b", true));

  struct Case {
    const char* decision;
    const char* path;
    std::optional<ExistingMedia> expected;
  };
  // Paths are compared as plain text. Neither a different case nor a doubled slash matches, even
  // where a file system would treat both as the same file.
  const Case cases[] = {
      {"dec-1", "/Photos/Beach.JPG",
       ExistingMedia{MediaId("m-a"), CandidateId("cand-a"), "c0ffee"}},
      {"dec-1", "/Photos/plain.png", ExistingMedia{MediaId("m-b"), CandidateId("cand-b"), {}}},
      {"dec-1", "/photos/beach.jpg", std::nullopt},
      {"dec-1", "/Photos//Beach.JPG", std::nullopt},
      {"dec-1", "/Photos/elsewhere.png", std::nullopt},
      {"dec-2", "/Photos/Beach.JPG", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.decision) + " " + c.path);
    auto found = store::Media(store()).media_at_path(c.decision, c.path);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, c.expected);
  }
}

TEST_F(Media, AChecksumIsNoneForAnUnknownItemAndForNone) {
  add_item("with", "cand-a", "/p/1", 0, "IMAGE", "PRIMARY", "ab");
  add_item("without", "cand-a", "/p/2", 1);
  // An unknown id and an item without a checksum give the same empty answer, so this call cannot
  // tell whether an item exists.
  for (const auto& [id, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"with", "ab"}, {"without", std::nullopt}, {"unknown", std::nullopt}}) {
    auto checksum = store::Media(store()).media_checksum(id);
    ASSERT_TRUE(checksum) << checksum.error().message();
    EXPECT_EQ(*checksum, expected) << id;
  }
}

TEST_F(Media, AnItemIsFoundByIdOnlyInItsDecision) {
  add_item("m-a", "cand-b", "/p/a.png", 2, "VIDEO", "DETAIL", "ab",
           R"({"x":0.5,"y":0.25,"width":0.5,"height":0.5})");
  add_item("m-z", "cand-z", "/p/z.png", 0);
  auto found = store::Media(store()).media_in("dec-1", "m-a");
  ASSERT_TRUE(found) << found.error().message();
  // The line before rules out an error and this one an absent item; both must hold before found is
  // dereferenced twice below.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->candidate, CandidateId("cand-b"));
  // Both readers have to build the same item from a row, focal region included.
  EXPECT_EQ((*found)->item, media("cand-b").front());
  // m-z exists, but in dec-2, so from dec-1 it looks just like an id that was never stored.
  for (const char* id : {"m-z", "unknown"}) {
    auto none = store::Media(store()).media_in("dec-1", id);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(*none) << id;
  }
}

TEST(MediaItemJson, EveryKeyIsWrittenInOrderWithNullsForAbsentValues) {
  // The quotes in the path must come out escaped in the JSON.
  const MediaItem bare = item("m", "/p/a \"b\".png", MediaKind::Video, MediaRole::Context);
  EXPECT_EQ(json_text(bare),
            R"({"id":"m","path":"/p/a \"b\".png","checksum":null,"kind":"VIDEO",)"
            R"("role":"CONTEXT","focal_region":null,"missing":false,"size_bytes":null,)"
            R"("preview":null})");
  MediaItem full = bare;
  full.checksum = "ff";
  // None of these is exact in binary. Widened to double, 0.1f would print as 0.10000000149011612,
  // so the expected text holds only if the values are written in the shortest form for a float.
  full.focal_region = model::FocalRegion{0.1f, 0.2f, 0.3f, 0.4f};
  full.missing = true;
  // This is 2^64 - 1, the largest unsigned 64-bit value. A detour through double, exact for whole
  // numbers only up to 2^53, would change its digits.
  full.size_bytes = 18446744073709551615ull;
  full.preview = "/cache/p.jpg";
  EXPECT_EQ(json_text(full),
            R"({"id":"m","path":"/p/a \"b\".png","checksum":"ff","kind":"VIDEO",)"
            R"("role":"CONTEXT","focal_region":{"x":0.1,"y":0.2,"width":0.3,"height":0.4},)"
            R"("missing":true,"size_bytes":18446744073709551615,"preview":"/cache/p.jpg"})");
}

}  // namespace
}  // namespace parimonde::store
