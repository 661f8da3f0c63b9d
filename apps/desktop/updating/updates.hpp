// The update check's state, one for the process. At start, and when the user asks, one
// GET of the update endpoint; the release the last good check described and why the last
// check failed are kept in memory only. The preference lives in "updates.json" in the
// configuration folder ({"check": bool}); off means no request at all.
//
// The preference, the release and the trouble each have their own lock, held only while a
// value is copied; no request runs under a lock. Thread-safe; not copyable.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/updating/wire.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::updating {

// The version of this build, as the application configuration gives it.
inline constexpr std::string_view kRunningVersion = config::kVersion;
inline constexpr std::string_view kEndpoint = "https://parimonde.com/parimonde/update";
// The endpoint's origin and "/": a download link must begin with it.
inline constexpr std::string_view kLinkPrefix = "https://parimonde.com/";
inline constexpr std::string_view kUpdatesFile = "updates.json";

struct Release {
  std::string version;
  std::optional<std::string> link;
  std::optional<std::string> notes;
};

// The exact bytes of "updates.json" for a preference.
std::string wanted_bytes(bool check);

// A version text as three numbers: at most three parts split at ".", each 1 to 6 ASCII
// digits; missing parts are 0. None otherwise.
std::optional<std::array<std::uint64_t, 3>> numbers(std::string_view text);

class Updates {
 public:
  // `folder` is the configuration folder (none: no file, checking on). Never fails.
  static std::shared_ptr<Updates> open(std::optional<std::filesystem::path> folder,
                                       std::shared_ptr<Wire> wire);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  bool wanted() const;
  // One check (nothing at all when the preference is off).
  void look();
  // The "update" object: checking, running, available, notes, can_open, trouble.
  std::string standing() const;
  // Sets and saves the preference, then checks (on) or forgets what was found (off). A
  // failed save is answered: the preference then holds for this run only.
  support::Result<void, std::string> set_check(bool on);
  // The kept release's download link when it is offered and has one; else the sentence.
  support::Result<std::string, std::string> download_link() const;

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  Updates(std::optional<std::filesystem::path> path, std::shared_ptr<Wire> wire, bool check);
  std::optional<std::filesystem::path> path_;
  std::shared_ptr<Wire> wire_;
  mutable std::mutex preference_lock_;
  bool preference_;
  mutable std::mutex version_lock_;
  std::optional<Release> release_;
  mutable std::mutex trouble_lock_;
  std::optional<Unreachable> trouble_;
};

// The standing answered when a command's task could not run to its end.
std::string not_started_standing();

}  // namespace parimonde::desktop::updating
