/*
 * Inserting and finding walk the same probe path, from the hash's low bits onward to an equal text
 * or an empty slot.
 */
#include "kernel/id_table.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace parimonde::kernel {

IdTable::IdTable(std::span<const CandidateId> ids) {
  std::size_t bytes = 0;
  for (const CandidateId& id : ids) bytes += id.view().size();
  texts_.reserve(bytes);
  // At most half full, so probe runs stay short.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * ids.size(), 8));
  // Five ids ask for 10 slots and get 16, mask 15; an empty list still gets 8.
  slots_.resize(size);
  mask_ = size - 1;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string_view text = ids[k].view();
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    std::size_t at = static_cast<std::size_t>(h) & mask_;
    while (slots_[at].position != kEmpty) {
      if (slots_[at].hash == h && text_of(slots_[at]) == text) break;
      at = (at + 1) & mask_;
    }
    // A repeated id stopped on its own occupied slot, so the first position stands.
    if (slots_[at].position == kEmpty) {
      slots_[at] = {h, static_cast<Index>(k), static_cast<std::uint32_t>(text.size()),
                    texts_.size()};
      // Appended only after the slot has taken the old size as the text's start.
      texts_.append(text);
    }
  }
}

std::optional<Index> IdTable::find(std::string_view text) const {
  const std::uint64_t h = std::hash<std::string_view>{}(text);
  // Ends without a bound because at least half the slots stay empty.
  for (std::size_t at = static_cast<std::size_t>(h) & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (s.position == kEmpty) return std::nullopt;
    if (s.hash == h && text_of(s) == text) return s.position;
  }
}

}  // namespace parimonde::kernel
