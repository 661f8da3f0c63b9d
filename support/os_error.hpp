// The one sentence of a failure of the operating system:
//   "{the system's description} (os error {code})", e.g. "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace parimonde::support {

std::string os_error_sentence(const std::error_code& code);
// For an errno value.
std::string os_error_sentence(int errno_value);

}  // namespace parimonde::support
