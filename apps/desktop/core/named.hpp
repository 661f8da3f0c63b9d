// This installation's name and id, kept in "instance.json" in the configuration folder.
// The id is made on the first start and stays; the name is empty until the user gives
// one. The file is rewritten at every start, in its exact form:
//   {\n  "name": <name>,\n  "id": <id>\n}        (no line feed after the brace)
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/random.hpp"

namespace parimonde::desktop {

inline constexpr std::string_view kInstanceFile = "instance.json";

// An installation as it crosses to the page and the network: {"name", "id"}.
struct Instance {
  std::string name;
  std::string id;
  bool operator==(const Instance&) const = default;
};

// Compact JSON {"name":…,"id":…}.
std::string instance_json(const Instance& instance);
// The exact bytes of "instance.json".
std::string instance_file_bytes(const Instance& instance);

inline constexpr std::string_view kNameNeeded =
    "this installation needs a name, so a judgement can be traced back to whoever made it";
inline constexpr std::size_t kNameLimit = 60;

// The name as it is stored: every control character (U+0000-001F, U+007F-009F) and every
// invisible direction or joining mark (U+061C, U+200B-200F, U+202A-202E, U+2060,
// U+2066-2069, U+FEFF) dropped, then white space trimmed from both ends. `text` is UTF-8;
// bytes that are not are dropped too.
std::string clean_name(std::string_view text);

// The same cleaning in one pass that stops as soon as more than `limit` characters are
// certain to be left, so a huge name costs no more than its first characters. `over` says
// it stopped so (`text` then holds the first `limit` or so, never more than `limit` + 1
// characters); otherwise `text` is clean_name(text). `examined` is the bytes read.
struct CleanedName {
  std::string text;
  bool over = false;
  std::size_t examined = 0;
};
CleanedName clean_name_within(std::string_view text, std::size_t limit);

// The managed state holding the record. Not copyable; its lock is held only to copy or
// replace the two texts, never across the file write.
class Named {
 public:
  // Reads "instance.json" in `folder` (none: no file, a fresh record every start); a
  // missing, unreadable or malformed file gives an empty name and a new id. Writes the
  // record back whatever happened. Fails only when no id can be made.
  static support::Result<std::shared_ptr<Named>, support::RandomError> open(
      std::optional<std::filesystem::path> folder);

  Named(std::optional<std::filesystem::path> file, Instance record);
  Named(const Named&) = delete;
  Named& operator=(const Named&) = delete;

  Instance instance() const;
  // Stores the record in the file; a failure is ignored and the record in memory stands.
  void write() const;
  // Cleans `name` (clean_name) and, when 1 to 60 characters are left, replaces the name,
  // keeps the id, writes the file and answers the record; otherwise refuses with
  // kNameNeeded or "a name can be at most 60 characters" and changes nothing.
  support::Result<Instance, std::string> rename(std::string_view name);

  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  Instance record_;
};

}  // namespace parimonde::desktop
