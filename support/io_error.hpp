// An input/output failure as the module reports it: the system's error code, or for a
// refusal of the module's own (a path that is not an ordinary file) an invalid-input code
// with its sentence.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "support/code.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {

struct IoError {
  std::error_code code;
  std::string own;  // set only for the module's own refusals

  // The code of `errno` as the system set it.
  static IoError last();
  static IoError of(int errno_value);
  // A refusal of the module's own, of the invalid-input kind.
  static IoError invalid_input(std::string_view sentence);

  bool is_invalid_input() const { return code == std::errc::invalid_argument; }
  // `own` when set, else "{the system's description} (os error {code})".
  std::string message() const;
};

inline support::Code code_of(const IoError& e) { return support::code_of(e.code); }

template <class T>
using IoResult = support::Result<T, IoError>;

}  // namespace parimonde::ingest
