/*
 * Reads one small text file whole, or answers why it cannot. Metadata is checked before opening,
 * and size and encoding again on the bytes read.
 */
#include "apps/desktop/proposing/list_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <span>

#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::proposing {

Result<std::string> read_list_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(support::IoError::last());
  // A file of exactly 524288 bytes passes; one of 524289 is refused without being opened.
  if (static_cast<std::uint64_t>(st.st_size) > kListFileLimit)
    return std::unexpected(ProposingError::too_large(path));
  if (S_ISDIR(st.st_mode)) return std::unexpected(support::IoError::of(EISDIR));
  auto file = ingest::open_ordinary(path);
  if (!file) {
    if (file.error().is_invalid_input()) return std::unexpected(ProposingError::not_ordinary(path));
    return std::unexpected(file.error());
  }
  // One byte over the limit tells a file that grew since its metadata was read.
  std::string bytes(kListFileLimit + 1, '\0');
  const std::size_t got =
      TRY(file->read_full(std::as_writable_bytes(std::span(bytes.data(), bytes.size()))));
  if (got > kListFileLimit) return std::unexpected(ProposingError::too_large(path));
  // The buffer was filled with zero bytes, and without this cut a short file would come back with
  // the unused ones at its end.
  bytes.resize(got);
  if (!support::valid_utf8(bytes)) return std::unexpected(ProposingError::not_text(path));
  return bytes;
}

}  // namespace parimonde::desktop::proposing
