/*
 * Turns failures of other layers into an ExportError, each constructor ending in the one that
 * takes a code and a message.
 */
#include "apps/desktop/export/error.hpp"

namespace parimonde::desktop::exporting {

ExportError::ExportError(const store::StoreError& e) : ExportError(code_of(e), e.message()) {}
ExportError::ExportError(const support::Poisoned& e)
    : ExportError(support::code_of(e), e.message()) {}
ExportError::ExportError(const support::RandomError& e)
    : ExportError(support::code_of(e), e.message) {}
ExportError::ExportError(const support::IoError& e) : ExportError(support::code_of(e), e.message()) {}
// Wrapped as an IoError with an empty second member, so a bare system code is classified and
// worded by the constructor above.
ExportError::ExportError(const std::error_code& e) : ExportError(support::IoError{e, {}}) {}

ExportError os_error(int number) {
  // The system category makes the number count as the platform's own error code.
  return ExportError(std::error_code(number, std::system_category()));
}

}  // namespace parimonde::desktop::exporting
