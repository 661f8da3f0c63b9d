// The one rule that turns an error a command meets into the sentence it answers: the
// error's own display text, whole, with nothing added, stripped or changed.
#pragma once

#include <string>
#include <system_error>

#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/importing/error.hpp"
#include "ingest/error.hpp"
#include "ingest/io_error.hpp"
#include "kernel/error.hpp"
#include "store/error.hpp"
#include "support/guarded.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::commands {

// "poisoned lock: another task failed inside", whichever lock it was.
std::string to_message(const support::Poisoned& e);
// "{description} at line {line} column {column}", the description alone at line 0.
std::string to_message(const support::json::Error& e);
// "{the system's description} (os error {code})".
std::string to_message(const std::error_code& e);
std::string to_message(const writing::Error& e);
std::string to_message(const ingest::IoError& e);
// "{path} is not a folder".
std::string to_message(const ingest::IngestError& e);
// A structured file's sentence ("Choose a .csv or .json file."), the I/O and JSON faults
// met reading it in the words above, the CSV reader's own sentence.
std::string to_message(const importing::ImportError& e);
// A decision view's failure: the store's sentence, or the poisoned lock's.
std::string to_message(const decisions::DecisionError& e);
// Their fixed sentences ("database error: …", "candidate {id} is not part of this decision").
std::string to_message(const store::StoreError& e);
std::string to_message(const kernel::KernelError& e);
std::string to_message(const support::RandomError& e);
// A sentence a body built itself passes unchanged.
inline std::string to_message(std::string sentence) { return sentence; }

class Error;
// The sentence the error was made with (one of the above).
std::string to_message(const Error& e);

}  // namespace parimonde::desktop::commands
