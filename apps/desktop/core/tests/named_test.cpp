/*
 * Checks the instance record, a name and an id, from the cleaning of a typed name to the file that
 * stores it. Named::open() reads instance.json or makes a new record, and rename() cleans the
 * name, refuses an empty or overlong one, and otherwise updates the record in memory and on disk.
 * The id must survive renames and restarts, and the name limit must hold without reading a huge
 * input to its end.
 */
#include "apps/desktop/core/named.hpp"

#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempFolder;
using testing::write_all;

// Accepts the 36-character form with dashes at indexes 8, 13, 18 and 23 and lower-case hex digits
// elsewhere. Upper-case digits fail, and the version and variant digits are not looked at.
bool looks_like_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos)
      return false;
  }
  return true;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(InstanceFile, HasItsExactPrettyForm) {
  // The expected text is the whole file byte for byte: two-space indentation, name before id and
  // no newline at the end. The quote, tab and backslash in the name must come out escaped.
  EXPECT_EQ(instance_file_bytes({"Ann \"A\"\t\\", "0e4c"}),
            "{\n  \"name\": \"Ann \\\"A\\\"\\t\\\\\",\n  \"id\": \"0e4c\"\n}");
  EXPECT_EQ(instance_file_bytes({"", "x"}), "{\n  \"name\": \"\",\n  \"id\": \"x\"\n}");
  EXPECT_EQ(instance_json({"Zoë", "x"}), "{\"name\":\"Zoë\",\"id\":\"x\"}");
}

TEST(Naming, CleansAndChecksTheName) {
  struct Case {
    std::string given;
    std::string stored;  // empty: refused with `refusal`
    std::string refusal;
  };
  const std::string needed(kNameNeeded);
  const std::string too_long = "a name can be at most 60 characters";
  // Invisible and control characters are dropped before the ends are trimmed and the length is
  // counted. A name of two spaces, a zero-width space and a tab therefore ends up empty and is
  // refused as missing, not stored as blank.
  const Case cases[] = {
      {"Kitchen laptop", "Kitchen laptop", ""},
      {"  \u00a0Ann\u3000 ", "Ann", ""},   // White_Space at both ends, also non-ASCII
      {"two  spaces", "two  spaces", ""},  // inner white space stays
      {"line\nbreak", "linebreak", ""},    // control characters join the words
      {"tab\there", "tabhere", ""},
      {"\u200bzero\u200dwidth\ufeff", "zerowidth", ""},
      {"\u202eevil\u202c \u2066iso\u2069 \u061cmark\u200e\u200f", "evil iso mark", ""},
      {"\u0085nel\u009f", "nel", ""},  // C1 controls
      {"  \u200b\t", "", needed},      // two spaces, a zero-width space and a tab
      {"", "", needed},
      {std::string(60, 'x'), std::string(60, 'x'), ""},
      {std::string(61, 'x'), "", too_long},
      // Characters outside the Basic Multilingual Plane count one each.
      {repeat("\U0001F600", 60), repeat("\U0001F600", 60), ""},
      {repeat("\U0001F600", 61), "", too_long},
      // Dropped characters do not count towards the limit.
      {std::string(60, 'x') + "\u200b\t", std::string(60, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // With no folder the record lives in memory, so the cases touch no file. Each case starts from
    // a fresh record, which keeps one rename from affecting the next.
    Named named(std::nullopt, {"before", "id-1"});
    auto r = named.rename(c.given);
    if (c.stored.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.refusal);
      // A refused rename must leave the old name in place as well as the id.
      EXPECT_EQ(named.instance(), (Instance{"before", "id-1"}));
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, (Instance{c.stored, "id-1"}));
      EXPECT_EQ(named.instance(), *r);
    }
  }
}

TEST(Naming, AHugeNameIsCleanedOnlyAsFarAsTheLimit) {
  // 50 MiB, large enough that reading on after the answer is known, or holding a copy of the
  // input, would be costly.
  const std::size_t huge = 50u << 20;
  // Past the limit the cleaning stops: the rest of the 50 MiB is never read.
  const CleanedName letters = clean_name_within(std::string(huge, 'a'), kNameLimit);
  EXPECT_TRUE(letters.over);
  // The character after the limit settles the answer, so with a limit of 60 the reading ends after
  // 61 letters.
  EXPECT_EQ(letters.examined, kNameLimit + 1);
  EXPECT_LE(letters.text.size(), kNameLimit + 1);
  // White space alone never passes it: read to the end, nothing kept or held.
  const CleanedName blank = clean_name_within(std::string(huge, ' '), kNameLimit);
  EXPECT_FALSE(blank.over);
  // White space counts only once a later character shows that it is inside the name, so a blank
  // input gives no early reason to stop.
  EXPECT_EQ(blank.examined, huge);
  EXPECT_EQ(blank.text, "");
  // A long run of white space between two letters is counted, not copied.
  const CleanedName spread = clean_name_within("a" + std::string(huge, ' ') + "b", kNameLimit);
  EXPECT_TRUE(spread.over);
  EXPECT_LE(spread.text.size(), kNameLimit + 1);

  // The same inputs through rename() must give the ordinary refusals: too long for the letters,
  // and name needed for the blanks.
  Named named(std::nullopt, Instance{"", "id-1"});
  EXPECT_EQ(named.rename(std::string(huge, 'a')),
            (support::Result<Instance, std::string>(std::unexpect,
                                                    "a name can be at most 60 characters")));
  EXPECT_EQ(named.rename(std::string(huge, ' ')),
            (support::Result<Instance, std::string>(std::unexpect, std::string(kNameNeeded))));
}

TEST(Naming, TheOnePassCleaningAgreesWithTheWholeOneAtTheLimit) {
  const std::string sixty(60, 'x');
  const struct {
    std::string text;
    bool over;
  } cases[] = {
      {sixty, false},
      {"  " + sixty + "  \u200b ", false},
      {sixty + "y", true},
      {sixty + " y", true},
      {"x" + std::string(58, ' ') + "x", false},
      {"x" + std::string(59, ' ') + "x", true},
      {"\u200b\t" + sixty + "\xff", false},
  };
  for (const auto& c : cases) {
    const CleanedName cleaned = clean_name_within(c.text, kNameLimit);
    EXPECT_EQ(cleaned.over, c.over) << c.text;
    // Past the limit the one-pass text is cut short, so it can be compared with the full cleaning
    // only when the name fits.
    if (!c.over) {
      EXPECT_EQ(cleaned.text, clean_name(c.text)) << c.text;
    }
  }
}

TEST(Named, FirstStartWritesAnEmptyNameAndANewId) {
  TempFolder tmp;
  // Neither level of this folder exists yet, so open() has to create both before it can write the
  // file.
  const fs::path folder = tmp / "config/com.parimonde.desktop";
  auto named = Named::open(folder);
  ASSERT_TRUE(named);
  const Instance record = (*named)->instance();
  EXPECT_EQ(record.name, "");
  EXPECT_TRUE(looks_like_uuid(record.id)) << record.id;
  EXPECT_EQ(read_all(folder / "instance.json"), instance_file_bytes(record));

  // The next start keeps the id; a rename is stored and keeps it too.
  auto again = Named::open(folder);
  ASSERT_TRUE(again);
  // Equality here covers the name and the id, so the second start must have read the stored record
  // and not made a new one.
  EXPECT_EQ((*again)->instance(), record);
  ASSERT_TRUE((*again)->rename("Studio"));
  EXPECT_EQ(read_all(folder / "instance.json"), instance_file_bytes({"Studio", record.id}));
}

TEST(Named, ReadsWhatItCanAndReplacesWhatItCannot) {
  struct Case {
    std::string stored;
    bool kept;  // name "N" and id "I" survive
  };
  // White space around the object, another member order and unknown members are tolerated. A
  // missing, repeated or non-string id, text after the object, a top-level array and invalid UTF-8
  // are not, and then the whole record is replaced: with id 7 the readable name N is lost too.
  const Case cases[] = {
      {"{\"name\":\"N\",\"id\":\"I\"}", true},
      {"  {\"id\":\"I\",\"extra\":[1,2],\"name\":\"N\"}\n", true},
      {"{\"name\":\"N\",\"id\":7}", false},
      {"{\"name\":\"N\"}", false},
      {"{\"name\":\"N\",\"id\":\"I\",\"id\":\"J\"}", false},
      {"{\"name\":\"N\",\"id\":\"I\"} x", false},
      {"[\"N\",\"I\"]", false},
      {"{\"name\":\"\xff\",\"id\":\"I\"}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TempFolder tmp;
    write_all(tmp / "instance.json", c.stored);
    auto named = Named::open(tmp.path());
    ASSERT_TRUE(named);
    const Instance record = (*named)->instance();
    if (c.kept) {
      EXPECT_EQ(record, (Instance{"N", "I"}));
    } else {
      EXPECT_EQ(record.name, "");
      EXPECT_TRUE(looks_like_uuid(record.id));
    }
    // Rewritten in its exact form, extra members gone.
    EXPECT_EQ(read_all(tmp / "instance.json"), instance_file_bytes(record));
  }
}

TEST(Named, AStoredNameIsTakenAsItIs) {
  TempFolder tmp;
  write_all(tmp / "instance.json", "{\"name\":\"  padded\\t\",\"id\":\"I\"}");
  auto named = Named::open(tmp.path());
  ASSERT_TRUE(named);
  // Cleaning belongs to rename(). A name read from the file keeps its leading spaces and its tab,
  // both of which rename() would have removed.
  EXPECT_EQ((*named)->instance().name, "  padded\t");
}

TEST(Named, WithNoFolderNothingIsStoredAndRenamingStillWorks) {
  auto named = Named::open(std::nullopt);
  ASSERT_TRUE(named);
  // No file is associated with the record, which is how a caller can tell that renames will not
  // outlive the process.
  EXPECT_FALSE((*named)->file());
  auto r = (*named)->rename("Laptop");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Laptop");
}

TEST(Named, AFailedWriteKeepsTheNewNameInMemory) {
  TempFolder tmp;
  // A folder where the file should be makes every write fail.
  fs::create_directories(tmp / "instance.json/inside");
  auto named = Named::open(tmp.path());
  // Opening succeeds even though the file can be neither read nor written, so a storage problem
  // does not stop a start.
  ASSERT_TRUE(named);
  auto r = (*named)->rename("Kept");
  // The failed write is not reported as an error; the caller gets the new record as if it had been
  // stored.
  ASSERT_TRUE(r);
  EXPECT_EQ((*named)->instance().name, "Kept");
  EXPECT_TRUE(fs::is_directory(tmp / "instance.json"));
}

}  // namespace
}  // namespace parimonde::desktop
