// Reading one member of a ZIP package into memory under a byte budget, so that a package
// whose members unpack to far more than they occupy cannot exhaust memory. The budget is
// the caller's and is shared by consecutive calls: each success lowers it by the bytes it
// returned, and nothing else changes it.
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace parimonde::ingest {

// The unpacked bytes one ZIP-packaged document may cost in all (128 MiB).
inline constexpr std::uint64_t kPackageBudget = 134'217'728;

struct EntryError {
  enum class Kind {
    too_large,   // `size`: the declared size, or budget + 1 when the reading passed it
    unreadable,  // no such member, a damaged local header, encrypted, an unknown method,
                 // or a failed read
  };
  Kind kind;
  std::uint64_t size = 0;
  bool operator==(const EntryError&) const = default;
};

// The bytes of the member named exactly `name` (byte for byte, no case folding). Refused as
// too large, before reading, when its declared size is above `budget`, and when reading
// passes the budget (the reading stops one byte past it). `budget` is lowered only on
// success.
support::Result<std::string, EntryError> entry(zip_t* archive, std::string_view name,
                                               std::uint64_t& budget);

// A member's size in whole MB for a sentence: rounded down, at least 1.
std::uint64_t whole_mb(std::uint64_t size);

}  // namespace parimonde::ingest
