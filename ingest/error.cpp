/*
 * Words the scan's error from the path it carries, quoted by the shared helper.
 */
#include "ingest/error.hpp"

#include <fmt/format.h>

#include "ingest/path_names.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {

std::string IngestError::message() const {
  return fmt::format("{} is not a folder", support::quoted_path(path_));
}

}  // namespace parimonde::ingest
