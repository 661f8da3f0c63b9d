// The export's error: one sentence for a person with the code of what it came from. Store
// errors, a poisoned lock, missing random bytes and input/output failures keep their own
// sentences (an input/output failure as the system describes it, with its error number).
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "apps/desktop/core/writing.hpp"
#include "support/io_error.hpp"
#include "store/error.hpp"
#include "support/code.hpp"
#include "support/guarded.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::exporting {

class ExportError {
 public:
  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  ExportError(const store::StoreError& e);
  ExportError(const support::Poisoned& e);
  ExportError(const support::RandomError& e);
  ExportError(const support::IoError& e);
  ExportError(const std::error_code& e);
  // NOLINTEND
  ExportError(support::Code code, std::string sentence)
      : code_(code), sentence_(std::move(sentence)) {}

  const std::string& message() const { return sentence_; }
  friend support::Code code_of(const ExportError& e) { return e.code_; }

 private:
  support::Code code_;
  std::string sentence_;
};

template <class T>
using Result = support::Result<T, ExportError>;

// errno as an error.
ExportError os_error(int number);

}  // namespace parimonde::desktop::exporting
