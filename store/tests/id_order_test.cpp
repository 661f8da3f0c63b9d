#include "store/id_order.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace parimonde::store {
namespace {

std::vector<std::string> ordered(std::vector<std::string> ids) {
  const std::vector<std::string_view> views(ids.begin(), ids.end());
  std::vector<std::string> out;
  for (const std::size_t k : id_order(views)) out.push_back(ids[k]);
  return out;
}

// Against std::sort of the texts, which compares unsigned bytes as SQLite's BINARY does.
TEST(IdOrder, IsTheByteOrderOfTheTexts) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"only"},
      {"b", "a", "c"},
      // A shared prefix longer than the eight bytes compared as one number, and ids that
      // tie on those bytes and differ only after.
      {"cand-0123456789abcdef-2", "cand-0123456789abcdef-10", "cand-0123456789abcdef-1"},
      {"a", "b0123456789", "b01234567890", "b0123456788", "b012345", "b0123456"},
      // Ids that are prefixes of others, an empty one, zero bytes, and bytes past 0x7f
      // (a UTF-8 lead byte sorts after every ASCII letter; upper case before lower).
      {"ab", "a", "", std::string("ab\0", 3), std::string("a\0b", 3), "abc", "B", "\xc3\xa9",
       "\xff", "a\x80"},
      // Everything shares the prefix but one id, which is that prefix itself.
      {"cand-x", "cand-", "cand-xy", "cand-w"},
  };
  for (const auto& ids : cases) {
    std::vector<std::string> expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ordered(ids), expected) << fmt::format("{}", fmt::join(ids, ","));
  }
  // Random ids as the program mints them, and with a few hex digits only; the larger lists
  // are sorted in parts on threads and merged, with ties on the eight bytes across parts.
  std::mt19937_64 rng(45);
  for (const std::size_t count : {3000u, 40000u}) {
    for (const std::size_t digits : {2u, 6u, 32u}) {
      std::vector<std::string> ids;
      for (std::size_t k = 0; k < count; ++k)
        ids.push_back(fmt::format("cand-{:016x}{:016x}", rng(), rng()).substr(0, 5 + digits) +
                      fmt::format("-padded-{}", k));
      std::vector<std::string> expected = ids;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ordered(ids), expected) << count << " ids of " << digits << " digits";
    }
  }
}

}  // namespace
}  // namespace parimonde::store
