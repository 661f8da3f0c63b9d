/*
 * Turns the JSON, random and system errors of support/ into the command layer's Error, each by
 * delegating to the constructor that takes a code and a sentence.
 */
#include "apps/desktop/commands/error.hpp"

#include <ostream>

#include "support/json.hpp"
#include "support/os_error.hpp"

namespace parimonde::desktop::commands {

Error::Error(const support::json::Error& e) : Error(code_of(e), e.describe()) {}
Error::Error(const support::RandomError& e) : Error(code_of(e), e.message) {}
Error::Error(const std::error_code& e)
    : Error(support::code_of(e), support::os_error_sentence(e)) {}

std::ostream& operator<<(std::ostream& out, const Error& e) {
  return out << support::code_name(e.code()) << ": " << e.sentence();
}

}  // namespace parimonde::desktop::commands
