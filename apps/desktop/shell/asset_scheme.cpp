#include "apps/desktop/shell/asset_scheme.hpp"

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <fmt/core.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/shell/app_scheme.hpp"
#include "apps/desktop/shell/asset_url.hpp"
#include "apps/desktop/shell/byte_ranges.hpp"
#include "apps/desktop/shell/scheme_answer.hpp"
#include "apps/desktop/shell/span_stream.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::shell {
namespace {

// The page's fetches come from its own origin; they may read the answer and send Range.
Headers cors() {
  return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
          {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
          {"Access-Control-Allow-Headers", "Range"},
          {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
}

std::string media_type(const std::string& path) {
  gboolean uncertain = FALSE;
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
  if (::fstatfs(fd, &fs) != 0) return true;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scope = *static_cast<const AssetScope*>(data);
  Headers headers = cors();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "OPTIONS") {
    answer_status(request, 204, "No Content", headers);
    return;
  }

  auto path = asset_path(webkit_uri_scheme_request_get_uri(request));
  if (!path) {
    answer_status(request, 404, "Not Found", headers);
    return;
  }
  // Only a regular file is opened: opening a device can act on it. The descriptor is
  // checked again, since the path may name something else by then; non-blocking so that
  // a FIFO swapped in cannot hang the window.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    answer_status(request, 404, "Not Found", headers);
    return;
  }
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    answer_status(request, 404, "Not Found", headers);
    return;
  }
  auto resolved = opened_path(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !resolved) {
    ::close(fd);
    answer_status(request, 404, "Not Found", headers);
    return;
  }
  if (!scope.allows(*resolved) || scope.protects(st.st_dev, st.st_ino) ||
      on_kernel_file_system(fd)) {
    ::close(fd);
    answer_status(request, 403, "Forbidden", headers);
    return;
  }

  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string type = media_type(resolved->string());
  headers.emplace_back("Accept-Ranges", "bytes");
  RangeAnswer range = read_range_header(request_header(request, "Range"), size);

  std::vector<Piece> pieces;
  std::string answer_type = type;
  int status = 200;
  const char* reason = "OK";
  switch (range.kind) {
    case RangeAnswer::Kind::Unsatisfiable:
      ::close(fd);
      headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      answer_status(request, 416, "Range Not Satisfiable", headers);
      return;
    case RangeAnswer::Kind::Whole:
      if (size > 0) pieces.push_back(Piece::span(0, size));
      break;
    case RangeAnswer::Kind::Partial:
      status = 206;
      reason = "Partial Content";
      if (range.ranges.size() == 1) {
        const ByteRange& r = range.ranges.front();
        headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", r.first, r.last, size));
        pieces.push_back(Piece::span(r.first, r.length()));
      } else {
        std::string b = boundary();
        answer_type = "multipart/byteranges; boundary=" + b;
        bool first = true;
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
  std::uint64_t length = 0;
  for (const Piece& p : pieces) length += p.size();
  headers.emplace_back("Content-Length", std::to_string(length));
  GInputStream* stream = span_stream_new(fd, std::move(pieces));
  answer_stream(request, status, reason, answer_type, stream, static_cast<gint64>(length), headers);
  g_object_unref(stream);
}

}  // namespace

std::optional<std::filesystem::path> opened_path(int fd) {
  struct stat st {};
  // A file no longer linked anywhere is reported by the kernel under its old name with
  // " (deleted)" added, which the rule would not recognise.
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
  std::error_code ec;
  auto p = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec || p.empty() || !p.is_absolute()) return std::nullopt;
  return p;
}

void register_asset_scheme(WebKitWebContext* context, const AssetScope& scope) {
  std::string scheme(config::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<AssetScope*>(&scope), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace parimonde::desktop::shell
