#include "ingest/error.hpp"

#include <fmt/format.h>

#include "ingest/path_names.hpp"

namespace parimonde::ingest {

std::string IngestError::message() const {
  return fmt::format("{} is not a folder", lossy_text(path_));
}

}  // namespace parimonde::ingest
