// TextHash: a hash of texts that owned and borrowed keys share, so a map keyed by
// std::string is looked up with a std::string_view without making a string:
//   std::unordered_map<std::string, T, TextHash, std::equal_to<>>
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace parimonde::support {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace parimonde::support
