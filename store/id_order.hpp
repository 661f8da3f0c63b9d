// Ordering many ids the way SQLite's BINARY collation does, without an ORDER BY: the
// indexes that select a decision's rows do not hold their ids, so SQL would pass every row
// through a temporary b-tree.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace parimonde::store {

// The positions of `ids` with their ids ascending as unsigned bytes; ids are unique.
std::vector<std::size_t> id_order(std::span<const std::string_view> ids);

}  // namespace parimonde::store
