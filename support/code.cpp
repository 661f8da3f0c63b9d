/*
 * Gives each Code its fixed name and sorts system errors into Codes. Errors are compared with
 * portable conditions, so the same test serves different error categories.
 */
#include "support/code.hpp"

namespace parimonde::support {

std::string_view code_name(Code code) {
  switch (code) {
    case Code::NotFound:
      return "not_found";
    case Code::InvalidArgument:
      return "invalid_argument";
    case Code::FailedPrecondition:
      return "failed_precondition";
    case Code::Unavailable:
      return "unavailable";
    case Code::Cancelled:
      return "cancelled";
    case Code::Internal:
      return "internal";
  }
  // Reached only by a value outside the enumeration.
  return "internal";
}

Code code_of(const std::error_code& e) {
  // A path that runs through an ordinary file as if it were a folder counts as not found too.
  if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory)
    return Code::NotFound;
  if (e == std::errc::invalid_argument) return Code::InvalidArgument;
  if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted)
    return Code::FailedPrecondition;
  if (e == std::errc::operation_canceled) return Code::Cancelled;
  return Code::Unavailable;
}

}  // namespace parimonde::support
