/*
 * Joins an error code's message and number into one sentence; an errno value first gets the system
 * category, which supplies its description.
 */
#include "support/os_error.hpp"

#include <fmt/format.h>

namespace parimonde::support {

std::string os_error_sentence(const std::error_code& code) {
  return fmt::format("{} (os error {})", code.message(), code.value());
}

std::string os_error_sentence(int errno_value) {
  return os_error_sentence(std::error_code(errno_value, std::system_category()));
}

}  // namespace parimonde::support
