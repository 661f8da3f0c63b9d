/*
 * Feeds the parts, in the order given, to one running SHA-256.
 */
#include "apps/desktop/importing/digest.hpp"

#include "support/sha256.hpp"

namespace parimonde::desktop::importing {
namespace {

std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

std::string joined_digest(std::initializer_list<std::string_view> parts) {
  support::Sha256 hash;
  bool first = true;
  for (const std::string_view part : parts) {
    // The separator makes the cut count: "ab", "c" and "a", "bc" hash differently. The explicit
    // length is needed because a bare "\0" would become an empty view.
    if (!first) hash.update(bytes(std::string_view("\0", 1)));
    first = false;
    hash.update(bytes(part));
  }
  return hash.hex();
}

}  // namespace parimonde::desktop::importing
