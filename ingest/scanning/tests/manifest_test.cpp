// The exact JSON forms of the corpus records: byte-for-byte round trips, the reader's
// refusals, and paths that cannot be written as text.
#include "ingest/scanning/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::ingest::manifest {
namespace {

namespace json = support::json;

// Some overloads of write return nothing and others a result that can hold a refusal. Which one
// applies to T is settled at compile time, so one helper serves every record. A refusal is
// returned as text and whatever the writer holds is dropped.
template <class T>
std::string written(const T& record) {
  json::Writer w;
  if constexpr (std::is_void_v<decltype(write(w, record))>) {
    write(w, record);
  } else {
    auto ok = write(w, record);
    if (!ok) return "refused: " + ok.error().describe();
  }
  return w.take();
}

// Reads `text` with `reader` and writes the record back.
template <class Reader>
std::string round_trip(std::string_view text, Reader reader) {
  // Both halves report failure with the same "refused: " prefix, so a test sees the message
  // whether reading or writing turned the record down.
  auto read = json::read_text(text, reader);
  if (!read) return "refused: " + read.error().describe();
  return written(*read);
}

TEST(ManifestJson, RoundTripsByteForByte) {
  const std::string instance = R"({"name":"Studio Mac","id":"9b1c-77"})";
  const std::string hashed = R"({"path":"/r/a/photo.JPG","size":1234,"kind":"IMAGE","hash":")" +
                             std::string(64, 'c') + R"("})";
  const std::string unhashed = R"({"path":"/r/a.b","size":0,"kind":"OTHER","hash":null})";
  const std::string manifest =
      R"({"machine":)" + instance + R"(,"root":"/r","entries":[)" + hashed + "," + unhashed + "]}";
  // 18446744073709551615 is 2^64 - 1, the largest value the field can hold. It would not survive a
  // detour through a double, which has 53 bits of precision.
  const std::string collapsed =
      R"({"machines":1,"files":3,"distinct":2,"duplicates":1,"bytes_saved":18446744073709551615})";

  EXPECT_EQ(round_trip(instance, read_instance), instance);
  EXPECT_EQ(round_trip(hashed, read_entry), hashed);
  EXPECT_EQ(round_trip(unhashed, read_entry), unhashed);
  EXPECT_EQ(round_trip(manifest, read_manifest), manifest);
  EXPECT_EQ(round_trip(R"({"machine":{"name":"","id":"x"},"root":"","entries":[]})", read_manifest),
            R"({"machine":{"name":"","id":"x"},"root":"","entries":[]})");
  EXPECT_EQ(round_trip(collapsed, read_collapsed), collapsed);

  // Keys in another order, unknown keys, and an entry without "hash" read the same records.
  EXPECT_EQ(round_trip(R"({"id":"9b1c-77","extra":[1,{}],"name":"Studio Mac"})", read_instance),
            instance);
  // A left-out "hash" is read like a null one, and the writer always spells it out, so the text
  // that comes back has the fixed key order and "hash":null.
  EXPECT_EQ(round_trip(R"({"kind":"OTHER","size":0,"path":"/r/a.b"})", read_entry), unhashed);
  auto entry = json::read_text(R"({"kind":"OTHER","size":0,"path":"/r/a.b"})", read_entry);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->hash);
  EXPECT_EQ(written(std::optional<Instance>()), "null");
  EXPECT_EQ(written(std::optional<Instance>(Instance{"a", "b"})), R"({"name":"a","id":"b"})");
}

// The position is part of the contract. A repeated key is reported at the closing quote of its
// second use: in the first entry that is column 42. A missing key is known only once the object
// ends, so it is reported at the closing brace, column 27 in the second. A value of the wrong type
// is reported at its last character, as 1.5 is at column 23.
TEST(ManifestJson, RefusesRepeatedMissingAndMistypedKeys) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  const Case entries[] = {
      {R"({"path":"/a","size":1,"kind":"TEXT","kind":"TEXT"})",
       "duplicate field `kind` at line 1 column 42"},
      {R"({"path":"/a","kind":"TEXT"})", "missing field `size` at line 1 column 27"},
      {R"({"size":1,"kind":"TEXT","hash":null})", "missing field `path` at line 1 column 36"},
      {R"({"path":"/a","size":1})", "missing field `kind` at line 1 column 22"},
      {R"({"path":"/a","size":1.5,"kind":"TEXT"})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 23"},
      {R"({"path":"/a","size":1,"kind":"image"})",
       "unknown variant `image`, expected one of `IMAGE`, `AUDIO`, `VIDEO`, `TEXT`, `DOCUMENT`, "
       "`OTHER` at line 1 column 36"},
      {R"({"path":7,"size":1,"kind":"TEXT"})",
       "invalid type: integer `7`, expected a string at line 1 column 9"},
      {R"({"path":"/a","size":1,"kind":"TEXT","hash":5})",
       "invalid type: integer `5`, expected a string at line 1 column 44"},
  };
  for (const auto& c : entries) EXPECT_EQ(round_trip(c.text, read_entry), "refused: " + c.refusal);

  const Case others[] = {
      {R"({"name":"a"})", "missing field `id` at line 1 column 12"},
      {R"({"name":"a","id":"b","name":"c"})", "duplicate field `name` at line 1 column 27"},
      {R"({"name":null,"id":"b"})", "invalid type: null, expected a string at line 1 column 12"},
      {R"(["a","b"])", "invalid type: sequence, expected struct Instance at line 1 column 9"},
  };
  for (const auto& c : others)
    EXPECT_EQ(round_trip(c.text, read_instance), "refused: " + c.refusal);

  // A fault inside a nested record fails the manifest that carries it.
  const Case manifests[] = {
      {R"({"machine":{"name":"a","id":"b"},"root":"/r"})",
       "missing field `entries` at line 1 column 45"},
      {R"({"machine":{"name":"a"},"root":"/r","entries":[]})",
       "missing field `id` at line 1 column 23"},
      {R"({"machine":null,"root":"/r","entries":[]})",
       "invalid type: null, expected struct Instance at line 1 column 15"},
      {R"({"machine":{"name":"a","id":"b"},"root":"/r","entries":[{"path":"/r/x","size":1}]})",
       "missing field `kind` at line 1 column 80"},
      {R"({"machine":{"name":"a","id":"b"},"root":"/r","root":"/s","entries":[]})",
       "duplicate field `root` at line 1 column 51"},
  };
  for (const auto& c : manifests)
    EXPECT_EQ(round_trip(c.text, read_manifest), "refused: " + c.refusal);

  EXPECT_EQ(round_trip(R"({"machines":1,"files":1,"distinct":1,"duplicates":0})", read_collapsed),
            "refused: missing field `bytes_saved` at line 1 column 52");
  // -1 is an integer, so it is refused as an invalid value, where 1.5 above was refused as an
  // invalid type.
  EXPECT_EQ(round_trip(R"({"machines":-1,"files":1,"distinct":1,"duplicates":0,"bytes_saved":0})",
                       read_collapsed),
            "refused: invalid value: integer `-1`, expected u64 at line 1 column 14");
}

TEST(ManifestJson, APathThatIsNotUtf8IsRefusedWhole) {
  const Instance machine{"m", "id-1"};
  const Entry good{"/r/ok.txt", 3, FileKind::Text, std::nullopt};
  // E9 opens a three-byte sequence in UTF-8, but a "." follows it, so the name is not valid text.
  // The C3 A9 used at the end of this test is the valid form of the same letter.
  const Entry bad{"/r/caf\xe9.txt", 3, FileKind::Text, std::nullopt};
  const std::string refusal = "refused: path contains invalid UTF-8 characters";
  EXPECT_EQ(written(bad), refusal);
  EXPECT_EQ(written(Manifest{machine, "/r", {good, bad}}), refusal);
  // The root is checked as well as the entries: here the one entry is fine and the manifest is
  // still refused.
  EXPECT_EQ(written(Manifest{machine, "/r\xff", {good}}), refusal);
  // Nothing reaches the writer from a refused record.
  json::Writer w;
  // The good entry comes before the bad one, so a writer that emitted as it went would already
  // have left text in the array. The result "[]" shows that the refused manifest added nothing and
  // that the writer can still be used.
  w.begin_array();
  EXPECT_FALSE(write(w, Manifest{machine, "/r", {good, bad}}));
  EXPECT_EQ(w.end_array().text(), "[]");
  EXPECT_EQ(written(Manifest{machine, "/r/caf\xc3\xa9", {}}),
            R"({"machine":{"name":"m","id":"id-1"},"root":"/r/café","entries":[]})");
}

}  // namespace
}  // namespace parimonde::ingest::manifest
