// Opening received material: a verified copy of one piece of the pair's evidence placed in
// the session folder (already placed, held, copied from this machine's folders, or
// downloaded in pieces, in that order) and handed to the application the desktop registers
// for it, never when its kind could run programs. Waits on the network and copies files:
// never on the window's thread. The content's lock from `fetching` is held from placing to
// launching, so two opens of one content run one after the other.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kRunsPrograms =
    "Parimonde does not open files that can run programs, such as installers, scripts and "
    "applications. If you trust it, ask the host to send it to you another way.";
inline constexpr std::string_view kNotInSession = "That file is not part of this joined session.";
inline constexpr std::string_view kNoPairInHand = "That pair is no longer in your hands.";
inline constexpr std::string_view kCouldNotOpen =
    "That file could not be opened with the application registered for it: ";

// Starts the registered application for a file without waiting for it; its failure is a
// sentence.
using Launch = std::function<support::Result<void, std::string>(const std::filesystem::path&)>;

// True only when `to` now holds a copy of `from` (a regular file, or a link to one) whose
// content hashes to `hash`; the copy is made beside it ("{to}.local"), owner only and
// keeping the source's execute bits, and removed when it does not match.
bool copy_verified(const std::filesystem::path& from, std::string_view hash,
                   const std::filesystem::path& to);

// Whether the desktop would take the file at `path` for a program, script, installer or
// desktop entry: the content type the desktop's own guess gives for its name and first
// bytes, and a first line naming an interpreter.
bool executable_kind(const std::filesystem::path& path);

// Places the material of content `key` (shown as `called`) and hands it to `launch`.
Result<void> open_joined_material(Joining& joining, gathering::Gathered& gathered,
                                  const Launch& launch, std::string_view key,
                                  std::string_view called);

}  // namespace parimonde::desktop::joining
