#include "apps/desktop/proposing/error.hpp"

#include <fmt/format.h>

#include "apps/desktop/proposing/reading.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::desktop::proposing {

using support::Code;

ProposingError::ProposingError(const ingest::IngestError& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError::ProposingError(const support::IoError& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError::ProposingError(const support::Poisoned& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError ProposingError::too_large(const std::filesystem::path& path) {
  return {Code::InvalidArgument,
          fmt::format("{} is too large to be a list of names. Paste the names instead.",
                      name_of(path))};
}

ProposingError ProposingError::not_text(const std::filesystem::path& path) {
  return {Code::InvalidArgument,
          fmt::format("{} is not a text file, so there are no names to read out of it.",
                      name_of(path))};
}

ProposingError ProposingError::not_ordinary(const std::filesystem::path& path) {
  return {Code::InvalidArgument, fmt::format("{} {}", name_of(path), ingest::NOT_ORDINARY)};
}

}  // namespace parimonde::desktop::proposing
