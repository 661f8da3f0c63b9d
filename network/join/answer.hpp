// The judge's reading of what came back for a sealed ask: the compact sealed record a host
// writes is taken apart in the buffer it was read into (decoded, opened, and a blob's text
// moved to the front), any other form read by the strict readers, with the same outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comparators/serve.hpp"
#include "network/error.hpp"
#include "network/pairing/channel.hpp"

namespace parimonde::network::join {

// The reply sealed for ask `counter` of kind `kind`; an unsealed refusal through `unproven`.
Result<comparators::serve::Reply> opened(const pairing::Agreed& channel, std::string body,
                                         std::uint64_t counter, std::string_view kind);

}  // namespace parimonde::network::join
