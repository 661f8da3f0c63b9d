// What a command answers: the compact JSON text of its result ("null" when it has none),
// or its refusal: a code and the sentence that the page shows unchanged.
#pragma once

#include <functional>
#include <string>

#include "apps/desktop/commands/error.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::commands {

struct Json {
  std::string text;
  bool operator==(const Json&) const = default;
};

using Reply = support::Result<Json, Error>;

// Called exactly once per invocation: on the calling thread for a Sync row, on a worker
// thread for an Async one, on the main thread when the window is done for a Window one.
using Respond = std::function<void(Reply)>;

inline Json null_answer() { return {"null"}; }

}  // namespace parimonde::desktop::commands
