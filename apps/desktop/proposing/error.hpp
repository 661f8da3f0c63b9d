// The module's error: one sentence for a person with its code. A folder that cannot be
// walked, a file whose metadata or bytes cannot be read and a poisoned lock keep the
// sentences of their own modules.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/decisions/error.hpp"
#include "ingest/error.hpp"
#include "support/code.hpp"
#include "support/guarded.hpp"
#include "support/io_error.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::proposing {

inline constexpr std::string_view kNoLongerHeld = "that reading is no longer being held";
inline constexpr std::string_view kReplaced = "that reading has been replaced by a later one";

class ProposingError {
 public:
  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  ProposingError(const ingest::IngestError& e);
  ProposingError(const support::IoError& e);
  ProposingError(const support::Poisoned& e);
  ProposingError(const decisions::DecisionError& e);
  ProposingError(const support::RandomError& e);
  // NOLINTEND

  // "that reading is no longer being held"
  static ProposingError no_longer_held();
  // "that reading has been replaced by a later one"
  static ProposingError replaced();
  // After the candidates were added: "added “A” and “B”, but the passages of d.md were not
  // recorded: {cause}", the documents being the one that failed and those after it.
  static ProposingError passages_not_recorded(std::span<const std::string> titles,
                                              std::span<const std::string> documents,
                                              const ProposingError& cause);
  // After everything was written: "added “A”, but the comparison could not be read back:
  // {cause}"
  static ProposingError view_not_read(std::span<const std::string> titles,
                                      const ProposingError& cause);

  // "{name} is too large to be a list of names. Paste the names instead."
  static ProposingError too_large(const std::filesystem::path& path);
  // "{name} is not a text file, so there are no names to read out of it."
  static ProposingError not_text(const std::filesystem::path& path);
  // "{name} is not an ordinary file (a pipe, device or socket), so it has not been opened"
  static ProposingError not_ordinary(const std::filesystem::path& path);

  const std::string& message() const { return sentence_; }
  friend support::Code code_of(const ProposingError& e) { return e.code_; }
  friend bool operator==(const ProposingError&, const ProposingError&) = default;

 private:
  ProposingError(support::Code code, std::string sentence)
      : code_(code), sentence_(std::move(sentence)) {}
  support::Code code_;
  std::string sentence_;
};

template <class T>
using Result = support::Result<T, ProposingError>;

}  // namespace parimonde::desktop::proposing
