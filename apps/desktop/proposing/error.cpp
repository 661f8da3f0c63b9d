/*
 * Builds the errors of the proposing module, each a support code with one sentence. Errors from
 * other modules are converted with their own code and message, so nothing is lost when they are
 * passed up. Failures that come after candidates were added wrap an earlier error instead: they
 * say what was already added and append the cause.
 */
#include "apps/desktop/proposing/error.hpp"

#include <fmt/format.h>

#include "apps/desktop/proposing/reading.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::desktop::proposing {

using support::Code;

namespace {

// "a", "a and b", "a, b and c"; each in quotation marks when `quoted`.
std::string listing(std::span<const std::string> items, bool quoted) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Chooses the separator before item i: " and " before the last, a comma otherwise. With three
    // items, i = 1 gives ", " and i = 2 gives " and "; with two, i = 1 is already the last.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += quoted ? fmt::format("\u201c{}\u201d", items[i]) : items[i];
  }
  return out;
}

}  // namespace

// As in the conversions below, code_of is the overload belonging to the error's own type, so the
// code is the one its module chose.
ProposingError::ProposingError(const ingest::IngestError& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError::ProposingError(const support::IoError& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError::ProposingError(const support::Poisoned& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError::ProposingError(const decisions::DecisionError& e)
    : ProposingError(code_of(e), e.message()) {}

ProposingError::ProposingError(const support::RandomError& e)
    : ProposingError(code_of(e), e.message) {}

ProposingError ProposingError::no_longer_held() {
  return {Code::NotFound, std::string(kNoLongerHeld)};
}

// Has a different code from no_longer_held(), so callers can tell a superseded reading from one
// that is gone without comparing sentences.
ProposingError ProposingError::replaced() {
  return {Code::FailedPrecondition, std::string(kReplaced)};
}

ProposingError ProposingError::passages_not_recorded(std::span<const std::string> titles,
                                                     std::span<const std::string> documents,
                                                     const ProposingError& cause) {
  // Keeps the code of the cause, so the added context does not change how the failure is classed.
  // Titles are quoted and document names are not.
  return {cause.code_,
          fmt::format("added {}, but the passages of {} were not recorded: {}",
                      listing(titles, true), listing(documents, false), cause.sentence_)};
}

ProposingError ProposingError::view_not_read(std::span<const std::string> titles,
                                             const ProposingError& cause) {
  return {cause.code_, fmt::format("added {}, but the comparison could not be read back: {}",
                                   listing(titles, true), cause.sentence_)};
}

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
  // The end of the sentence is the ingest module's constant, so both modules describe such a file
  // in the same words.
  return {Code::InvalidArgument, fmt::format("{} {}", name_of(path), ingest::NOT_ORDINARY)};
}

}  // namespace parimonde::desktop::proposing
