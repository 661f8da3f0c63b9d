// An input/output failure: the system's error code, or for a refusal of the caller's own
// (a path that is not an ordinary file, a file with no folder to put it in) an
// invalid-input code with its sentence.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "support/code.hpp"
#include "support/result.hpp"

namespace parimonde::support {

struct IoError {
  std::error_code code;
  std::string own;  // set only for the caller's own refusals

  // The code of `errno` as the system set it.
  static IoError last();
  static IoError of(int errno_value);
  // A refusal of the caller's own, of the invalid-input kind.
  static IoError invalid_input(std::string_view sentence);

  bool is_invalid_input() const { return code == std::errc::invalid_argument; }
  // `own` when set, else "{the system's description} (os error {code})".
  std::string message() const;
};

inline Code code_of(const IoError& e) { return code_of(e.code); }

template <class T>
using IoResult = Result<T, IoError>;

}  // namespace parimonde::support
