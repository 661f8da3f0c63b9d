/*
 * Opens a ZIP through an already checked descriptor and keeps the libzip handle in a move-only
 * owner, which discards it when destroyed or assigned over.
 */
#include "ingest/archive.hpp"

#include <utility>

#include <fmt/format.h>

#include "ingest/vetted.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {

support::Result<Archive, Archive::Failure> Archive::open(const std::filesystem::path& path) {
  auto file = open_ordinary(path);
  if (!file) return std::unexpected(Failure{Failure::Stage::open, file.error().message()});
  int code = 0;
  zip_t* zip = zip_fdopen(file->fd(), ZIP_RDONLY, &code);
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Failure failure{Failure::Stage::zip, zip_error_strerror(&error)};
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  // Only a successful zip_fdopen takes over the descriptor. On the failure path above it still
  // belongs to `file`, so it must not be released any earlier.
  file->release();  // the archive closes it now
  return Archive(zip);
}

std::string Archive::Failure::sentence(std::string_view what) const {
  return stage == Stage::open ? fmt::format("could not be opened: {}", why)
                              : fmt::format("this does not look like {} inside: {}", what, why);
}

Archive& Archive::operator=(Archive&& other) noexcept {
  // Without this test a self-move would discard the handle and then keep it, dangling.
  if (this != &other) {
    if (zip_) zip_discard(zip_);
    zip_ = std::exchange(other.zip_, nullptr);
  }
  return *this;
}

Archive::~Archive() {
  if (zip_) zip_discard(zip_);
}

}  // namespace parimonde::ingest
