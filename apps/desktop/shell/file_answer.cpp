/*
 * Turns a path and a Range header into a complete answer: status, headers and a body that reads
 * from the open file. answer_file opens first, then judges what the descriptor names, and only
 * then works out the ranges and lists the body as pieces, either spans of the file or literal
 * text. The descriptor belongs to a local reader until the answer's body takes it over.
 */
#include "apps/desktop/shell/file_answer.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gio/gio.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "apps/desktop/shell/app_scheme.hpp"
#include "apps/desktop/shell/byte_ranges.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::shell {
namespace {

std::string media_type(const std::string& path) {
  gboolean uncertain = FALSE;
  // The type is guessed from the name alone; no content is passed in.
  gchar* guessed = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return out;
}

std::string boundary() {
  auto id = support::uuid_v4();
  return "parimonde-" + (id ? *id : std::string("boundary"));
}

// The kernel's own file systems, wherever they are mounted.
bool on_kernel_file_system(int fd) {
  struct statfs fs {};
  // A file system that cannot be identified counts as the kernel's, so the file is refused.
  if (::fstatfs(fd, &fs) != 0) return true;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

FileAnswer refusal(int status, const char* reason) {
  FileAnswer out;
  out.status = status;
  out.reason = reason;
  return out;
}

}  // namespace

Headers page_may_read() {
  return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
          {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
}

std::optional<std::filesystem::path> opened_path(int fd) {
  struct stat st {};
  // A file no longer linked anywhere is reported by the kernel under its old name with
  // " (deleted)" added, which the rule would not recognise.
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
  std::error_code ec;
  auto p = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  // A descriptor without a path, such as a pipe, reads as "pipe:[4711]", which is not absolute.
  if (ec || p.empty() || !p.is_absolute()) return std::nullopt;
  return p;
}

FileAnswer answer_file(const AssetScope& scope, const std::optional<std::string>& path,
                       std::string_view range_header) {
  if (!path) return refusal(404, "Not Found");
  // Only a regular file is opened: opening a device can act on it. The descriptor is
  // checked again, since the path may name something else by then; non-blocking so that
  // a FIFO swapped in cannot hang the caller.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refusal(404, "Not Found");
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refusal(404, "Not Found");
  PieceReader owner(fd, {});  // closes the descriptor on every refusal below
  auto resolved = opened_path(fd);
  // This refills st from the descriptor, so the size, device and inode used below are those of the
  // open file, whatever the path named before.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !resolved) return refusal(404, "Not Found");
  // Device and inode are the same under every hard link to a file, which its path alone would not
  // show.
  if (!scope.allows(*resolved) || scope.protects(st.st_dev, st.st_ino) || on_kernel_file_system(fd))
    return refusal(403, "Forbidden");

  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string type = media_type(resolved->string());
  RangeAnswer range = read_range_header(range_header, size);

  FileAnswer out;
  out.headers.emplace_back("Accept-Ranges", "bytes");
  std::vector<Piece> pieces;
  out.type = type;
  out.status = 200;
  out.reason = "OK";
  switch (range.kind) {
    case RangeAnswer::Kind::Unsatisfiable:
      out.status = 416;
      out.reason = "Range Not Satisfiable";
      out.type.clear();
      out.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      return out;
    case RangeAnswer::Kind::Whole:
      // An empty file is still a 200, with no piece and a length of 0.
      if (size > 0) pieces.push_back(Piece::span(0, size));
      break;
    case RangeAnswer::Kind::Partial:
      out.status = 206;
      out.reason = "Partial Content";
      // "bytes=-50" on 1000 bytes gives the one range 950-999, sent plain with "bytes
      // 950-999/1000" and a length of 50.
      if (range.ranges.size() == 1) {
        const ByteRange& r = range.ranges.front();
        out.headers.emplace_back("Content-Range",
                                 fmt::format("bytes {}-{}/{}", r.first, r.last, size));
        pieces.push_back(Piece::span(r.first, r.length()));
      } else {
        std::string b = boundary();
        out.type = "multipart/byteranges; boundary=" + b;
        bool first = true;
        // "bytes=0-99,-50" on 1000 bytes gives two parts, 0-99 and 950-999, each a text piece with
        // its headers followed by a span. The line break before a delimiter belongs to the
        // delimiter, so the first part goes without one.
        for (const ByteRange& r : range.ranges) {
          pieces.push_back(Piece::text(
              fmt::format("{}--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n",
                          first ? "" : "\r\n", b, type, r.first, r.last, size)));
          pieces.push_back(Piece::span(r.first, r.length()));
          first = false;
        }
        pieces.push_back(Piece::text(fmt::format("\r\n--{}--\r\n", b)));
      }
      break;
  }
  // The descriptor moves from owner to the body here, so it stays open after the return.
  out.body = PieceReader(owner.release(), std::move(pieces));
  out.length = out.body.size();
  out.headers.emplace_back("Content-Length", std::to_string(out.length));
  return out;
}

}  // namespace parimonde::desktop::shell
