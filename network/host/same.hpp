// Comparing texts a peer may be guessing at (tokens, codes, the judge and decision an ask
// names): lengths plainly, then every byte whatever the first difference, so the time
// taken tells nothing of where a guess went wrong.
#pragma once

#include <string_view>

namespace parimonde::network::host {

inline bool same(std::string_view given, std::string_view known) {
  if (given.size() != known.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < known.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ known[i]);
  return diff == 0;
}

}  // namespace parimonde::network::host
