// Code: the one small set of what a failure means to whoever receives it, kept beside the
// sentence a person reads. Every module's error answers one (`code()`), and the page gets
// it with the sentence, so it may act on the kind of failure without reading the words.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

namespace parimonde::support {

enum class Code : std::uint8_t {
  NotFound,            // what was named is not there
  InvalidArgument,     // what was asked for can never be done as asked
  FailedPrecondition,  // not in the state things are in now
  Unavailable,         // the system could not serve it now (input/output, resources)
  Cancelled,           // stopped before its end by request
  Internal,            // a fault of the program or of stored data
};

// "not_found", "invalid_argument", "failed_precondition", "unavailable", "cancelled",
// "internal".
std::string_view code_name(Code code);

// An input/output failure's code: NotFound for a missing file or folder, InvalidArgument
// for an invalid argument, FailedPrecondition for a refused permission, else Unavailable.
Code code_of(const std::error_code& e);

}  // namespace parimonde::support
