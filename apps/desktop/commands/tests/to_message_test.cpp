/*
 * Turns one error of each kind the commands meet into its sentence and compares it with the exact
 * expected text. The sentences are built first, as pairs of result and expectation, and one loop
 * then checks them, so a mismatch does not hide the later ones.
 */
#include "apps/desktop/commands/to_message.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

TEST(ToMessage, EachErrorBecomesItsOwnSentenceUnchanged) {
  json::Error positioned = json::missing_field("kind");
  positioned.line = 3;
  positioned.column = 14;
  // Wrapping can change the words. A kernel error inside a store error gains the prefix "stored
  // history is not valid: ", while a decision error passes the sentence of the error it holds on
  // as it is.
  const std::pair<std::string, std::string> cases[] = {
      {to_message(support::Poisoned{}), "poisoned lock: another task failed inside"},
      {to_message(json::missing_field("kind")), "missing field `kind`"},
      {to_message(positioned), "missing field `kind` at line 3 column 14"},
      {to_message(std::error_code(ENOENT, std::system_category())),
       "No such file or directory (os error 2)"},
      {to_message(writing::Error{std::error_code(EACCES, std::system_category()), {}}),
       "Permission denied (os error 13)"},
      {to_message(writing::Error{std::make_error_code(std::errc::invalid_argument),
                                 std::string(writing::kNoFolder)}),
       "a file with no directory to put it in"},
      {to_message(store::StoreError::not_found("decision dec-1")), "decision dec-1 not found"},
      {to_message(store::StoreError::refused("a comparison note names two different candidates")),
       "a comparison note names two different candidates"},
      {to_message(kernel::KernelError::unknown_candidate(kernel::CandidateId("cand-9"))),
       "candidate cand-9 is not part of this decision"},
      {to_message(store::StoreError(
           kernel::KernelError::unknown_candidate(kernel::CandidateId("cand-9")))),
       "stored history is not valid: candidate cand-9 is not part of this decision"},
      {to_message(ingest::IoError::invalid_input("that is not an ordinary file")),
       "that is not an ordinary file"},
      {to_message(decisions::DecisionError(store::StoreError::not_found("decision dec-7"))),
       "decision dec-7 not found"},
      {to_message(decisions::DecisionError(support::Poisoned{})),
       "poisoned lock: another task failed inside"},
      {to_message(std::string("A sentence of its own.")), "A sentence of its own."},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace parimonde::desktop::commands
