/*
 * Gives the error types a command can meet one overload each of the same function, so calling code
 * can ask for the text without knowing which module failed. Each body only forwards to the error's
 * own text or to a helper.
 */
#include "apps/desktop/commands/to_message.hpp"

#include <fmt/format.h>

#include "apps/desktop/commands/error.hpp"
#include "support/os_error.hpp"

namespace parimonde::desktop::commands {

std::string to_message(const support::Poisoned& e) { return e.message(); }

std::string to_message(const support::json::Error& e) { return e.describe(); }

std::string to_message(const std::error_code& e) { return support::os_error_sentence(e); }

std::string to_message(const writing::Error& e) { return e.message(); }

std::string to_message(const ingest::IoError& e) { return e.message(); }

std::string to_message(const ingest::IngestError& e) { return e.message(); }

std::string to_message(const importing::ImportError& e) { return e.message(); }

std::string to_message(const decisions::DecisionError& e) { return e.message(); }

std::string to_message(const store::StoreError& e) { return e.message(); }

std::string to_message(const kernel::KernelError& e) { return e.message(); }

std::string to_message(const support::RandomError& e) { return e.message; }

// The header only declares `Error`, so this body needs error.hpp for the full type.
std::string to_message(const Error& e) { return e.sentence(); }

}  // namespace parimonde::desktop::commands
