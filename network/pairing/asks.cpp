/*
 * Joins the judging messages to the channel: asks and replies are serialised and then sealed, and
 * on the way back the channel is given the matching read function to parse what it opens.
 */
#include "network/pairing/asks.hpp"

namespace parimonde::network::pairing {

using comparators::serve::Ask;
using comparators::serve::Reply;

Result<Numbered> seal_ask(const Agreed& channel, const Ask& ask) {
  std::string message;
  // Serialising comes first, so that a failure returns before seal_numbered is reached.
  TRY(ask.serialize(message));
  return channel.seal_numbered(message);
}

Result<Counted<Ask>> open_ask(const Agreed& channel, const Sealed& sealed) {
  return channel.open_numbered<Ask>(sealed, Ask::read);
}

Result<Sealed> seal_reply(const Agreed& channel, std::uint64_t to, std::string_view kind,
                          const Reply& reply) {
  return channel.seal_answer(to, kind, reply.serialize());
}

Result<Answer<Reply>> read_answer(const Agreed& channel, std::string_view body,
                                  std::uint64_t counter, std::string_view kind) {
  return channel.answer<Reply>(body, counter, kind, Reply::read,
                               [](const Reply& reply) -> std::optional<std::string> {
                                 // Hands the channel the reason when the reply is a refusal, and
                                 // nothing for any other reply.
                                 if (const auto* r = std::get_if<Reply::Refused>(&reply.kind))
                                   return r->because;
                                 return std::nullopt;
                               });
}

}  // namespace parimonde::network::pairing
