// What the file channel answers for a path, on whichever road the request came: the file
// is opened first and the access rule is tested on the path the open descriptor really
// names, so a link swapped in between cannot lead elsewhere; only regular files are
// served. Byte ranges are answered with 206 (several ranges as one multipart answer); a
// refused path answers 403, a missing or unreadable one (or one that is not a regular
// file, or an address that named no path) 404, a range past the end 416.
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/core/asset_scope.hpp"
#include "apps/desktop/shell/piece_reader.hpp"

namespace parimonde::desktop::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FileAnswer {
  int status = 404;
  const char* reason = "Not Found";
  // Only an answer with a body (200 or 206) has a type and a body; its headers then hold
  // Accept-Ranges, Content-Length and, for one range, Content-Range. A 416 names the size.
  bool has_body() const { return status == 200 || status == 206; }
  std::string type;
  Headers headers;
  PieceReader body;
  std::uint64_t length = 0;
};

// `path` is what the address decoded to; `range` the request's Range header, or empty.
FileAnswer answer_file(const AssetScope& scope, const std::optional<std::string>& path,
                       std::string_view range);

// The headers with which either road lets the page read an answer and its range headers:
// the page's own origin, never any other.
Headers page_may_read();

// The path an open descriptor names, every link resolved, or none when the file is no
// longer linked anywhere (removed, or replaced by a rename, since it was opened).
std::optional<std::filesystem::path> opened_path(int fd);

}  // namespace parimonde::desktop::shell
