/*
 * Keeps the installation's record in memory and mirrors it to a file. `open` reads the record or
 * makes a fresh one, then writes it back; `rename` cleans and checks the new name, replaces it in
 * memory and writes the file again. The cleaning is a single bounded pass over UTF-8 text that
 * `clean_name` and `rename` share. One mutex guards the record, and the file is written from a
 * copy taken under it.
 */
#include "apps/desktop/core/named.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "apps/desktop/core/writing.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

// Tested before white space, so a tab or line feed vanishes and does not count as a space: "a\tb"
// is cleaned to "ab".
bool dropped(UChar32 c) {
  return (c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Answers the whole content or none: a read error part-way discards what was already gathered, so
// a truncated record is never parsed.
std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it gave any bytes; the same read is tried again.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Both fields must be present and be strings. The first failure is returned, and `open` then
// discards the whole record, so a file with a good id but no name also gets a new id.
json::Result<Instance> read_record(const json::Value& v) {
  auto fields = json::Fields::of(v, "struct Instance");
  if (!fields) return std::unexpected(fields.error());
  auto name = fields->require("name");
  if (!name) return std::unexpected(name.error());
  auto name_text = json::as_string(**name);
  if (!name_text) return std::unexpected(name_text.error());
  auto id = fields->require("id");
  if (!id) return std::unexpected(id.error());
  auto id_text = json::as_string(**id);
  if (!id_text) return std::unexpected(id_text.error());
  return Instance{std::move(*name_text), std::move(*id_text)};
}

}  // namespace

std::string instance_json(const Instance& instance) {
  json::Writer w;
  w.begin_object().key("name").string(instance.name).key("id").string(instance.id).end_object();
  return w.take();
}

std::string instance_file_bytes(const Instance& instance) {
  std::string out = "{\n  \"name\": ";
  json::append_string(out, instance.name);
  out += ",\n  \"id\": ";
  json::append_string(out, instance.id);
  out += "\n}";
  return out;
}

// Characters are code points, and inner white space counts only once another character follows it.
// With limit 3, "ab" and two spaces ends with "ab" and `over` false, while "ab", two spaces and
// "c" would need 2 + 2 + 1 = 5 characters, so it stops with "ab" and `over` true.
CleanedName clean_name_within(std::string_view text, std::size_t limit) {
  CleanedName out;
  std::size_t kept = 0;     // characters in out.text
  std::string pending;      // white space after the last other character kept, held back
  std::size_t waiting = 0;  // characters of that white space (only the first few are held)
  std::size_t i = 0;
  while (i < text.size()) {
    const support::Utf8Char ch = support::decode_utf8(text, i);
    const std::string_view bytes = text.substr(i, ch.size);
    i += ch.size;
    const auto c = static_cast<UChar32>(ch.code_point);
    if (!ch.valid || dropped(c)) continue;
    if (u_isUWhiteSpace(c)) {
      if (kept == 0) continue;  // leading white space goes
      // Beyond the limit it is never needed: any character after it passes the limit.
      if (++waiting + kept <= limit) pending.append(bytes);
      continue;
    }
    if (kept + waiting + 1 > limit) {
      out.over = true;
      break;
    }
    // Past the check above, kept + waiting is below the limit, so none of the waiting white space
    // was withheld and `pending` holds it in full.
    out.text += pending;
    out.text.append(bytes);
    kept += waiting + 1;
    pending.clear();
    waiting = 0;
  }
  // After an early stop this includes the character that passed the limit.
  out.examined = i;
  return out;  // trailing white space stays behind in `pending`
}

std::string clean_name(std::string_view text) {
  return clean_name_within(text, std::numeric_limits<std::size_t>::max()).text;
}

Named::Named(std::optional<fs::path> file, Instance record)
    : file_(std::move(file)), record_(std::move(record)) {}

support::Result<std::shared_ptr<Named>, support::RandomError> Named::open(
    std::optional<fs::path> folder) {
  std::optional<fs::path> file;
  std::optional<Instance> record;
  if (folder) {
    file = *folder / kInstanceFile;
    if (auto text = read_file(*file)) {
      auto read = json::read_text(*text, read_record);
      if (read) record = std::move(*read);
    }
  }
  // Reached without a record when there is no folder, or the file could not be read or parsed.
  if (!record) {
    auto id = support::uuid_v4();
    if (!id) return std::unexpected(id.error());
    record = Instance{"", std::move(*id)};
  }
  auto named = std::make_shared<Named>(std::move(file), std::move(*record));
  named->write();
  return named;
}

Instance Named::instance() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void Named::write() const {
  if (!file_) return;
  // `instance` takes and releases the lock by itself, so the file is written with the lock free.
  const std::string bytes = instance_file_bytes(instance());
  (void)writing::bytes(*file_, bytes);
}

support::Result<Instance, std::string> Named::rename(std::string_view name) {
  CleanedName cleaned = clean_name_within(name, kNameLimit);
  // An over-long name never ends up here: leading white space is not counted, so `over` is set
  // only after a character has been kept.
  if (cleaned.text.empty()) return std::unexpected(std::string(kNameNeeded));
  if (cleaned.over) {
    return std::unexpected(fmt::format("a name can be at most {} characters", kNameLimit));
  }
  Instance copy;
  {
    std::lock_guard lock(mutex_);
    record_.name = std::move(cleaned.text);
    // Copied under the same lock as the change, so the answer carries this call's name even when
    // another rename follows at once. The block has to end before `write`, which locks the same
    // non-recursive mutex again.
    copy = record_;
  }
  write();
  return copy;
}

}  // namespace parimonde::desktop
