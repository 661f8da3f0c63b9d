// Caches: the content-hash and media-analysis caches, opaque key-value texts, one row per
// key; a write replaces the value and its time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/concern.hpp"
#include "store/error.hpp"

namespace parimonde::store {

class Caches : public Concern {
 public:
  using Concern::Concern;

  Result<std::optional<std::string>> content_hash(std::string_view fingerprint);
  Result<void> remember_content_hash(std::string_view fingerprint, std::string_view hash);
  Result<std::optional<std::string>> cached_analysis(std::string_view key);
  Result<void> cache_analysis(std::string_view key, std::string_view payload);
};

}  // namespace parimonde::store
