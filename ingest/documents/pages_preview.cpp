/*
 * Takes the text of a Pages archive from the PDF preview inside it. The preview's name is looked
 * up first, the member is then unpacked into memory and written to a temporary file, and
 * `from_pdf` gets that file's path. A step that fails returns its own refusal, so the PDF reader
 * sees only a preview that was written and closed without error. Its result is returned unchanged.
 */
#include "ingest/documents/pages_preview.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ingest/archive.hpp"
#include "ingest/archive_entry.hpp"
#include "support/io_error.hpp"

namespace parimonde::ingest {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_preview(std::string_view raw_name) {
  const std::string name = ascii_lower(raw_name);
  return name == "preview.pdf" || name == "quicklook/preview.pdf" || name.ends_with("/preview.pdf");
}

std::optional<std::string> preview_member(zip_t* zip) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A name libzip cannot give comes back null and is skipped. The match keeps its stored
    // spelling, since lower-casing serves only the comparison.
    if (name && is_preview(name)) return std::string(name);
  }
  return std::nullopt;
}

// Removes the file when the reading ends.
struct TempFile {
  std::string path;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  explicit TempFile(std::string p) : path(std::move(p)) {}
  ~TempFile() { ::unlink(path.c_str()); }
};

// Returns an empty string on success, otherwise the system's message. One write may take less than
// asked: if 4 of 10 bytes go out, the next turn offers the other 6.
std::string write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::IoError::last().message();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Opened read_pages_preview(const std::filesystem::path& path, const PdfReader& from_pdf) {
  auto archive = Archive::open(path);
  if (!archive) return Opened::refused(archive.error().sentence("a Pages document"));
  const auto member = preview_member(archive->get());
  if (!member)
    return Opened::refused(
        "This Pages file has no PDF preview. Export it as PDF or Word and try again.");
  std::uint64_t budget = kPackageBudget;
  auto bytes = entry(archive->get(), *member, budget);
  if (!bytes) {
    if (bytes.error().kind == EntryError::Kind::unreadable)
      return Opened::refused(
          "The PDF preview in this Pages file could not be read. Export it as PDF and try "
          "again.");
    return Opened::refused(fmt::format(
        "the PDF preview of this Pages file unpacks to {} MB, which is more than this will hold "
        "in memory at once, so nothing has been taken from it.",
        whole_mb(bytes.error().size)));
  }

  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string name = (folder / ".tmpXXXXXX.pdf").string();
  // The 4 is the length of ".pdf", which stays in place; mkstemps overwrites the six X's inside
  // `name`, so the real path is known only after this call.
  const int fd = ::mkstemps(name.data(), 4);  // exclusive, mode 0600
  if (fd < 0)
    return Opened::refused(fmt::format("the Pages preview could not be opened: {}",
                                       support::IoError::last().message()));
  TempFile temp(name);
  std::string failed = write_all(fd, *bytes);
  // The descriptor is closed even after a failed write, and the earlier message wins over one from
  // closing.
  if (::close(fd) != 0 && failed.empty()) failed = support::IoError::last().message();
  if (!failed.empty())
    return Opened::refused(fmt::format("the Pages preview could not be opened: {}", failed));
  // The file now holds the preview, so the memory is given up before the PDF reading needs its
  // own.
  bytes->clear();
  bytes->shrink_to_fit();
  return from_pdf(temp.path);
}

}  // namespace parimonde::ingest
