/*
 * Stores a document's picture under a name made from its content, so equal bytes share one file
 * and a repeated call returns the same path without writing again.
 */
#include "apps/desktop/importing/pictures.hpp"

#include <system_error>

#include "apps/desktop/core/writing.hpp"
#include "ingest/path_names.hpp"
#include "ingest/pictures/picture_kind.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::importing {

std::optional<std::string> write_picture(const std::filesystem::path& folder,
                                         const ingest::Inline& picture) {
  // Tested first, so bytes of no known kind are turned away before a folder is made; the kind also
  // becomes the extension.
  const auto kind = ingest::kind_of(std::string_view(picture.bytes));
  if (!kind) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::nullopt;
  const std::string name =
      support::sha256_hex(
          {reinterpret_cast<const unsigned char*>(picture.bytes.data()), picture.bytes.size()}) +
      "." + std::string(*kind);
  const std::filesystem::path path = folder / name;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (!writing::bytes(path, picture.bytes)) return std::nullopt;
  }
  return support::lossy_text(path);
}

}  // namespace parimonde::desktop::importing
