/*
 * Checks the one error type that commands answer with, built from the errors of the layers below:
 * store, kernel, importing, JSON, system calls and plain strings. Two tables of cases cover its
 * two outputs, the sentence shown and the code that classifies it. The first pins the wording
 * exactly, so rewording a lower layer's error fails here; the second pins how wrapping an error in
 * another layer keeps or changes its code. No router or store is needed, since each error is built
 * by hand.
 */
#include "apps/desktop/commands/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/importing/error.hpp"
#include "ingest/error.hpp"
#include "kernel/error.hpp"
#include "store/error.hpp"
#include "support/guarded.hpp"
#include "support/io_error.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// A layer that only passes an error on adds no words: a store error inside a decision error reads
// as it did alone. The exception is a kernel error inside a store error, which gains the prefix
// "stored history is not valid: ". An IoError with text of its own shows just that text, and one
// without falls back to the system's message and number.
TEST(CommandError, EachErrorBecomesItsOwnSentenceUnchangedWithItsCode) {
  json::Error positioned = json::missing_field("kind");
  positioned.line = 3;
  positioned.column = 14;
  const std::pair<Error, std::string> cases[] = {
      {Error(support::Poisoned{}), "poisoned lock: another task failed inside"},
      {Error(json::missing_field("kind")), "missing field `kind`"},
      {Error(positioned), "missing field `kind` at line 3 column 14"},
      {Error(std::error_code(ENOENT, std::system_category())),
       "No such file or directory (os error 2)"},
      {Error(support::IoError{std::error_code(EACCES, std::system_category()), {}}),
       "Permission denied (os error 13)"},
      {Error(support::IoError{std::make_error_code(std::errc::invalid_argument),
                              std::string(writing::kNoFolder)}),
       "a file with no directory to put it in"},
      {Error(store::StoreError::not_found("decision dec-1")), "decision dec-1 not found"},
      {Error(store::StoreError::refused("a comparison note names two different candidates")),
       "a comparison note names two different candidates"},
      {Error(kernel::KernelError::unknown_candidate(kernel::CandidateId("cand-9"))),
       "candidate cand-9 is not part of this decision"},
      {Error(store::StoreError(
           kernel::KernelError::unknown_candidate(kernel::CandidateId("cand-9")))),
       "stored history is not valid: candidate cand-9 is not part of this decision"},
      {Error(support::IoError::invalid_input("that is not an ordinary file")),
       "that is not an ordinary file"},
      {Error(decisions::DecisionError(store::StoreError::not_found("decision dec-7"))),
       "decision dec-7 not found"},
      {Error(decisions::DecisionError(support::Poisoned{})),
       "poisoned lock: another task failed inside"},
      {Error(std::string("A sentence of its own.")), "A sentence of its own."},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got.sentence(), expected);
}

// The same kernel error has two codes: NotFound when met directly, where a caller named an unknown
// candidate, and Internal inside a store error, where the stored history itself doesn't hold
// together. A missing decision stays NotFound through both the decision and import wrappers. Among
// system errors, EACCES is a failed precondition while EIO is Unavailable, as is SQLite's busy
// result, number 5.
TEST(CommandError, TheCodeIsTheErrorsOwnWhereverItWasMet) {
  const kernel::KernelError unknown =
      kernel::KernelError::unknown_candidate(kernel::CandidateId("c"));
  const std::pair<Error, Code> cases[] = {
      {Error(store::StoreError::not_found("decision dec-1")), Code::NotFound},
      {Error(decisions::DecisionError(store::StoreError::not_found("decision dec-1"))),
       Code::NotFound},
      {Error(importing::ImportError(store::StoreError::not_found("decision dec-1"))),
       Code::NotFound},
      {Error(store::StoreError::refused("no")), Code::FailedPrecondition},
      {Error(store::StoreError(store::sqlite::Error{5, 5, "database is locked"})),
       Code::Unavailable},
      {Error(store::StoreError::corrupt("x")), Code::Internal},
      {Error(unknown), Code::NotFound},
      {Error(store::StoreError(unknown)), Code::Internal},
      {Error(json::missing_field("kind")), Code::InvalidArgument},
      {Error(std::error_code(ENOENT, std::system_category())), Code::NotFound},
      {Error(support::IoError::of(EACCES)), Code::FailedPrecondition},
      {Error(support::IoError::of(EIO)), Code::Unavailable},
      {Error(ingest::IngestError::not_a_folder("/x")), Code::InvalidArgument},
      {Error(importing::ImportError::not_table()), Code::InvalidArgument},
      {Error(support::RandomError{"no"}), Code::Unavailable},
      {Error(support::Poisoned{}), Code::Internal},
      {Error(std::string("A sentence of its own.")), Code::FailedPrecondition},
  };
  // Codes are compared by name so that a failure prints readable words, with the error itself
  // beside them.
  for (const auto& [error, code] : cases)
    EXPECT_EQ(support::code_name(error.code()), support::code_name(code)) << error;
}

}  // namespace
}  // namespace parimonde::desktop::commands
