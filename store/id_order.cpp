#include "store/id_order.hpp"

#include <algorithm>
#include <cstdint>

namespace parimonde::store {

std::vector<std::size_t> id_order(std::span<const std::string_view> ids) {
  // Ids share a prefix ("cand-" and the like), and past it eight bytes nearly always tell
  // two apart: those are sorted as one number, the rest of the text only on a tie.
  std::size_t shared = ids.empty() ? 0 : ids.front().size();
  for (const std::string_view id : ids) {
    const auto differ =
        std::mismatch(id.begin(), id.begin() + std::min(shared, id.size()), ids.front().begin());
    shared = static_cast<std::size_t>(differ.first - id.begin());
  }
  struct Keyed {
    std::uint64_t key;
    std::size_t at;
  };
  std::vector<Keyed> keyed(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // A shorter id reads as zero bytes past its end, which keeps the order: it is a prefix
    // of any id it ties with there, and the tie is settled by the whole text.
    std::uint64_t key = 0;
    const std::string_view rest = ids[k].substr(shared);
    for (std::size_t b = 0; b < 8; ++b)
      key = (key << 8) | (b < rest.size() ? static_cast<unsigned char>(rest[b]) : 0u);
    keyed[k] = {key, k};
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    // std::string_view compares as char_traits<char>, which is unsigned bytes (memcmp).
    return ids[a.at].substr(shared) < ids[b.at].substr(shared);
  });
  std::vector<std::size_t> order(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) order[k] = keyed[k].at;
  return order;
}

}  // namespace parimonde::store
