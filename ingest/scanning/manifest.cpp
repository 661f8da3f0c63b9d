/*
 * Writes and reads the corpus records as JSON. Writers of records that hold paths check every path
 * before the first token goes out, so a refusal leaves the writer as it was; the other writers
 * cannot fail. Each reader starts from a default record, gives read_members a table pairing keys
 * with the fields they fill, and returns the record only when the whole table was read, so a
 * caller never sees a half-filled one.
 */
#include "ingest/scanning/manifest.hpp"

#include "ingest/path_names.hpp"
#include "store/model/codec.hpp"
#include "store/model/members.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest::manifest {

namespace json = support::json;
namespace fs = std::filesystem;
using store::model::into;
using store::model::into_optional;
using store::model::Presence;
using store::model::read_list;
using store::model::read_members;

namespace {

constexpr auto R = Presence::Required;
// Used for "hash" alone. Every other key is required, so a field left at its default value cannot
// pass for one that was read.
constexpr auto O = Presence::Optional;

// The JSON writer would quietly write U+FFFD for such bytes, and the path read back
// would then name another file.
json::Result<void> check_path(const fs::path& path) {
  // The check runs on the path's stored bytes, the same ones the writers below pass to string().
  if (!support::valid_utf8(path.native()))
    return std::unexpected(json::custom(std::string(kPathNotUtf8)));
  return {};
}

// The caller must have run check_path on the entry first. Having no way to fail is what lets this
// run in the middle of an array, where a refusal would leave unfinished JSON behind.
void write_checked(json::Writer& w, const Entry& entry) {
  w.begin_object().key("path").string(entry.path.native()).key("size").number(entry.size);
  w.key("kind");
  write(w, entry.kind);
  w.key("hash");
  // The key is already written, so an entry without a hash still needs a value here.
  if (entry.hash)
    w.string(*entry.hash);
  else
    w.null();
  w.end_object();
}

// The text becomes the path as it stands, neither normalised nor looked up on disk.
json::Result<fs::path> read_path(const json::Value& v) {
  auto text = json::as_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return fs::path(std::move(*text));
}

}  // namespace

void write(json::Writer& w, const Instance& instance) {
  w.begin_object().key("name").string(instance.name).key("id").string(instance.id).end_object();
}

void write(json::Writer& w, const std::optional<Instance>& instance) {
  if (instance)
    write(w, *instance);
  else
    w.null();
}

json::Result<void> write(json::Writer& w, const Entry& entry) {
  if (auto ok = check_path(entry.path); !ok) return ok;
  write_checked(w, entry);
  return {};
}

json::Result<void> write(json::Writer& w, const Manifest& manifest) {
  if (auto ok = check_path(manifest.root); !ok) return ok;
  // A separate pass over all entries: checking inside the writing loop would, with a bad third
  // entry, refuse after the root and two entries were already out.
  for (const Entry& e : manifest.entries)
    if (auto ok = check_path(e.path); !ok) return ok;
  w.begin_object().key("machine");
  write(w, manifest.machine);
  w.key("root").string(manifest.root.native()).key("entries").begin_array();
  for (const Entry& e : manifest.entries) write_checked(w, e);
  w.end_array().end_object();
  return {};
}

void write(json::Writer& w, const Collapsed& totals) {
  w.begin_object().key("machines").number(totals.machines).key("files").number(totals.files);
  w.key("distinct").number(totals.distinct).key("duplicates").number(totals.duplicates);
  w.key("bytes_saved").number(totals.bytes_saved).end_object();
}

json::Result<Instance> read_instance(const json::Value& v) {
  Instance out;
  auto read = read_members(
      v, "struct Instance",
      {{"name", R, into(out.name, json::as_string)}, {"id", R, into(out.id, json::as_string)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

json::Result<Entry> read_entry(const json::Value& v) {
  Entry out;
  auto read = read_members(v, "struct Entry",
                           {{"path", R, into(out.path, read_path)},
                            {"size", R, into(out.size, json::as_u64)},
                            {"kind", R, into(out.kind, read_file_kind)},
                            {"hash", O, into_optional(out.hash, json::as_string)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

json::Result<Manifest> read_manifest(const json::Value& v) {
  Manifest out;
  // Gives read_list the one-argument shape that into() is handed for the other members.
  auto entries = [](const json::Value& list) { return read_list(list, read_entry); };
  auto read = read_members(v, "struct Manifest",
                           {{"machine", R, into(out.machine, read_instance)},
                            {"root", R, into(out.root, read_path)},
                            {"entries", R, into(out.entries, entries)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

// The five totals are taken as sent; nothing here recomputes them or compares one with another.
json::Result<Collapsed> read_collapsed(const json::Value& v) {
  Collapsed out;
  auto read = read_members(v, "struct Collapsed",
                           {{"machines", R, into(out.machines, json::as_u64)},
                            {"files", R, into(out.files, json::as_u64)},
                            {"distinct", R, into(out.distinct, json::as_u64)},
                            {"duplicates", R, into(out.duplicates, json::as_u64)},
                            {"bytes_saved", R, into(out.bytes_saved, json::as_u64)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

}  // namespace parimonde::ingest::manifest
