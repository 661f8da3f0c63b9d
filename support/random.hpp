// Random bytes from the kernel's getrandom, checked: a failure is a value, never an abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "support/code.hpp"
#include "support/result.hpp"
namespace parimonde::support {

struct RandomError {
  std::string message;  // the system's sentence, e.g. "Function not implemented (os error 38)"
};
inline Code code_of(const RandomError&) { return Code::Unavailable; }

Result<void, RandomError> random_bytes(std::span<std::uint8_t> out);
// A lower-case hyphenated version-4 UUID, 36 characters.
Result<std::string, RandomError> uuid_v4();
// `prefix` followed by a fresh UUID: new_id(kDecisionPrefix) gives "dec-…".
Result<std::string, RandomError> new_id(std::string_view prefix);

inline constexpr std::string_view kDecisionPrefix = "dec-";
inline constexpr std::string_view kCandidatePrefix = "cand-";
inline constexpr std::string_view kEventPrefix = "ev-";
inline constexpr std::string_view kOpenPrefix = "open-";
inline constexpr std::string_view kNotePrefix = "note-";
inline constexpr std::string_view kMediaPrefix = "media-";

}  // namespace parimonde::support
