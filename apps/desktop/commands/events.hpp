// Pushing events to the page ("export_progress", "interpret", "update"). The shell
// implements it; bodies may call it from any thread, and the shell delivers the event on
// the main thread.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::desktop::commands {

class Events {
 public:
  virtual ~Events() = default;
  // `payload` is compact JSON text. Answers false when the event could not be sent; the
  // sender may ignore that.
  virtual bool emit(std::string_view event, std::string payload) = 0;
};

// Drops every event: for tests and for a router with no window.
class NoEvents final : public Events {
 public:
  bool emit(std::string_view, std::string) override { return true; }
};

}  // namespace parimonde::desktop::commands
