// Rows of the command log as the store hands them over.
//
// The store keeps a command and its inverse as opaque JSON text and never parses them.
// A row's state is one of three lower-case words: "applied" (offered for undo while it
// has an inverse), "undone" (offered for redo) and "discarded" (history only, final:
// appending a command ends the decision's redo history). The operations are members of
// Store (store/command_log.cpp); none opens a transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace parimonde::store
