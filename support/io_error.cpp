/*
 * Makes IoErrors from errno values or from a caller's sentence, and turns either into text.
 */
#include "support/io_error.hpp"

#include <cerrno>

#include "support/os_error.hpp"

namespace parimonde::support {

// Call it straight after the failing call, since later library calls may change errno.
IoError IoError::last() { return of(errno); }

IoError IoError::of(int errno_value) {
  return {std::error_code(errno_value, std::system_category()), {}};
}

IoError IoError::invalid_input(std::string_view sentence) {
  return {std::make_error_code(std::errc::invalid_argument), std::string(sentence)};
}

std::string IoError::message() const {
  if (!own.empty()) return own;
  return support::os_error_sentence(code);
}

}  // namespace parimonde::support
