/*
 * Gathers the facts of one opened file: metadata first, then the fingerprint, then, for pictures
 * and recordings within the size limit, a measuring reader. describe runs these steps on a single
 * handle, while title_from_name and relative_to work on the path alone.
 */
#include "ingest/scanning/describe.hpp"

#include <utility>

#include "ingest/path_names.hpp"
#include "ingest/pictures/picture_size.hpp"
#include "ingest/scanning/digest.hpp"
#include "support/case_mapping.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUntitled = "Untitled";

}  // namespace

std::string title_from_name(const fs::path& path) {
  const auto name = last_name(path.native());
  if (!name) return std::string(kUntitled);
  std::string_view stem = split_name(*name).stem;
  if (!support::valid_utf8(stem)) return std::string(kUntitled);
  while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
  std::string spaced(stem);
  for (char& c : spaced)
    if (c == '_' || c == '-') c = ' ';
  // Joining after the replacement shrinks runs such as "__" to one space, and a name made only of
  // separators comes out empty and gets the fallback title.
  const std::string joined = support::joined_words(spaced);
  if (joined.empty()) return std::string(kUntitled);
  return support::upper_first(joined);
}

// Compares whole components, so "/a/bc" does not count as under "/a/b". "/a/b/c" with base "/a/b/"
// gives "c", and equal paths give an empty path.
fs::path relative_to(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return path;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

support::IoResult<ScannedFile> describe(const fs::path& path, const fs::path& base, OpenFile file,
                                        const struct stat* status) {
  auto st = status ? support::IoResult<struct stat>(*status) : file.status();
  if (!st) return std::unexpected(std::move(st.error()));
  ScannedFile out;
  out.path = path;
  out.size = static_cast<std::uint64_t>(st->st_size);
  out.modified = modified_ms(*st);
  out.kind = kind_of(path);
  auto print = fingerprint_of(file, out.size, out.modified.value_or(0));
  if (!print) return std::unexpected(std::move(print.error()));
  out.fingerprint = std::move(*print);

  const bool measured = out.kind == FileKind::Image || out.kind == FileKind::Audio;
  if (measured && out.size <= MEASURE_LIMIT) {
    // Fingerprinting has moved the file's position, and the readers below need the file from its
    // start.
    if (auto at = file.rewind(); !at) return std::unexpected(std::move(at.error()));
    if (out.kind == FileKind::Image) {
      // A picture whose size can't be read leaves both fields empty; the description still
      // succeeds.
      if (auto size = picture_size(file)) {
        out.width = size->width;
        out.height = size->height;
      }
    } else {
      out.audio = audio_facts(file, extension_text(path));
    }
  }
  out.relative = relative_to(path, base);
  out.title = title_from_name(path);
  return out;
}

}  // namespace parimonde::ingest
