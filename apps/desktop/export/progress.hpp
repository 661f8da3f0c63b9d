// How an export reports its stages ("reading", "media", "composing", "pages", "packing",
// "done") with work done and total (0: unknown). A failure to deliver is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace parimonde::desktop::exporting {

using Progress =
    std::function<void(std::string_view stage, std::uint64_t done, std::uint64_t total)>;

// {"stage","done","total"}, the payload of "export_progress".
std::string progress_json(std::string_view stage, std::uint64_t done, std::uint64_t total);

}  // namespace parimonde::desktop::exporting
