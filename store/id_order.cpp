#include "store/id_order.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "support/side_by_side.hpp"

namespace parimonde::store {

namespace {

struct Keyed {
  std::uint64_t key;
  std::size_t at;
};

// Past this many ids, the keys are made and sorted in parts on threads, and the parts merged.
constexpr std::size_t kSortedAlone = std::size_t{1} << 14;

}  // namespace

std::vector<std::size_t> id_order(std::span<const std::string_view> ids) {
  // Ids share a prefix ("cand-" and the like), and past it eight bytes nearly always tell
  // two apart: those are sorted as one number, the rest of the text only on a tie.
  std::size_t shared = ids.empty() ? 0 : ids.front().size();
  for (const std::string_view id : ids) {
    const auto differ =
        std::mismatch(id.begin(), id.begin() + std::min(shared, id.size()), ids.front().begin());
    shared = static_cast<std::size_t>(differ.first - id.begin());
  }
  const auto before = [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    // std::string_view compares as char_traits<char>, which is unsigned bytes (memcmp).
    return ids[a.at].substr(shared) < ids[b.at].substr(shared);
  };
  std::vector<Keyed> keyed(ids.size());
  const std::size_t threads =
      ids.size() < kSortedAlone ? 1 : support::threads_for(ids.size() / kSortedAlone);
  // Parts of about equal size, each sorted on its own.
  std::vector<std::size_t> bounds;
  for (std::size_t p = 0; p <= threads; ++p) bounds.push_back(ids.size() * p / threads);
  support::side_by_side(threads, [&](std::size_t p) {
    for (std::size_t k = bounds[p]; k < bounds[p + 1]; ++k) {
      // A shorter id reads as zero bytes past its end, which keeps the order: it is a
      // prefix of any id it ties with there, and the tie is settled by the whole text.
      std::uint64_t key = 0;
      const std::string_view rest = ids[k].substr(shared);
      for (std::size_t b = 0; b < 8; ++b)
        key = (key << 8) | (b < rest.size() ? static_cast<unsigned char>(rest[b]) : 0u);
      keyed[k] = {key, k};
    }
    std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
              keyed.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), before);
  });
  // Neighbouring parts merged in rounds, each round's merges side by side.
  std::vector<Keyed> spare(threads > 1 ? keyed.size() : 0);
  for (std::size_t width = 1; width < threads; width *= 2) {
    const std::size_t merges = (threads + 2 * width - 1) / (2 * width);
    support::side_by_side(merges, [&](std::size_t m) {
      const auto at = [&](std::size_t p) {
        return static_cast<std::ptrdiff_t>(bounds[std::min(p, threads)]);
      };
      const std::size_t first = 2 * width * m;
      std::merge(keyed.begin() + at(first), keyed.begin() + at(first + width),
                 keyed.begin() + at(first + width), keyed.begin() + at(first + 2 * width),
                 spare.begin() + at(first), before);
    });
    keyed.swap(spare);
  }
  std::vector<std::size_t> order(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) order[k] = keyed[k].at;
  return order;
}

}  // namespace parimonde::store
