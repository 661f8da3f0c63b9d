// Rows of the command log as the store hands them over.
//
// The store keeps a command and its inverse as opaque JSON text and never parses them.
// A row's state is one of three lower-case words: "applied" (offered for undo while it
// has an inverse), "undone" (offered for redo) and "discarded" (history only, final:
// appending a command ends the decision's redo history). CommandLog appends rows, finds
// what to undo or redo, and changes a row's state and its inverse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/concern.hpp"
#include "store/error.hpp"

namespace parimonde::store {

inline constexpr std::string_view kApplied = "applied";
inline constexpr std::string_view kUndone = "undone";
inline constexpr std::string_view kDiscarded = "discarded";

// One row of a decision's history.
struct CommandRow {
  std::int64_t seq = 0;
  std::string command;  // command_json
  std::string state;    // as stored
  std::int64_t executed_at = 0;
  friend bool operator==(const CommandRow&, const CommandRow&) = default;
};

// A row's sequence number with one of its texts (the inverse to undo, the command to redo).
struct LoggedText {
  std::int64_t seq = 0;
  std::string text;
  friend bool operator==(const LoggedText&, const LoggedText&) = default;
};

class CommandLog : public Concern {
 public:
  using Concern::Concern;

  // Marks the decision's undone rows discarded, then appends as append_note does.
  Result<std::int64_t> append_command(std::string_view decision, std::string_view command,
                                      std::optional<std::string_view> inverse);
  // Appends an "applied" row (executed_at now) and gives its seq; leaves undone rows be.
  Result<std::int64_t> append_note(std::string_view decision, std::string_view command,
                                   std::optional<std::string_view> inverse);
  // Every row of the decision, discarded ones included, by seq.
  Result<std::vector<CommandRow>> command_history(std::string_view decision);
  // The newest applied row that has an inverse, with that inverse.
  Result<std::optional<LoggedText>> undoable(std::string_view decision);
  // The oldest undone row, with its command.
  Result<std::optional<LoggedText>> redoable(std::string_view decision);
  // Sets a row's state; an unknown seq changes nothing and succeeds.
  Result<void> set_command_state(std::int64_t seq, std::string_view state);
  // Every applied row that has an inverse, newest first.
  Result<std::vector<LoggedText>> undoable_all(std::string_view decision);
  // The row's command text, none for an unknown seq.
  Result<std::optional<std::string>> logged_command(std::int64_t seq);
  // The row's inverse text, none for an unknown seq or a NULL inverse.
  Result<std::optional<std::string>> logged_inverse(std::int64_t seq);
  // Replace or clear (the row is then never undone) a row's inverse.
  Result<void> set_inverse(std::int64_t seq, std::string_view inverse);
  Result<void> forfeit_inverse(std::int64_t seq);
};

}  // namespace parimonde::store
