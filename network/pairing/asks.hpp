// The judging vocabulary over a channel: a judge's asks numbered and sealed, a host's
// replies sealed as answers to them, and the judge's reading of what came back.
#pragma once

#include <cstdint>
#include <string_view>

#include "comparators/serve.hpp"
#include "network/pairing/channel.hpp"

namespace parimonde::network::pairing {

// A manifest path that is not UTF-8 is refused before a number is spent.
Result<Numbered> seal_ask(const Agreed& channel, const comparators::serve::Ask& ask);
Result<Counted<comparators::serve::Ask>> open_ask(const Agreed& channel, const Sealed& sealed);
// The answer to the ask numbered `to` of kind `kind`.
Result<Sealed> seal_reply(const Agreed& channel, std::uint64_t to, std::string_view kind,
                          const comparators::serve::Reply& reply);
// What came back for the ask numbered `counter` of kind `kind` (Agreed::answer).
Result<Answer<comparators::serve::Reply>> read_answer(const Agreed& channel, std::string_view body,
                                                      std::uint64_t counter, std::string_view kind);

}  // namespace parimonde::network::pairing
