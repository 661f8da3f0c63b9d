// IdTable: the lookup from an id's text to its position in a list of ids, for the loops
// that look up every event's candidates.
//
// Open addressing over a power-of-two table that keeps each entry's hash, so a lookup
// costs one hash of the text and, nearly always, one comparison of the text. The texts are
// copied side by side into the table, so that comparison reads nearby memory rather than
// each id's own. Ids must be distinct (the first of two equal ids is found). Nothing
// iterates over the table, so hashing never reaches a result. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "kernel/pairs.hpp"

namespace parimonde::kernel {

class IdTable {
 public:
  explicit IdTable(std::span<const CandidateId> ids);
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  std::optional<Index> find(std::string_view text) const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Index position = kEmpty;
    std::uint32_t length = 0;
    std::size_t text = 0;  // where its text starts in `texts_`
  };
  static constexpr Index kEmpty = ~Index{0};

  std::string_view text_of(const Slot& s) const { return {texts_.data() + s.text, s.length}; }

  std::string texts_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace parimonde::kernel
