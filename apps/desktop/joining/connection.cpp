/*
 * Renders a host's reply as text for error messages, with the token of a welcome hidden.
 */
#include "apps/desktop/joining/connection.hpp"

#include <variant>

namespace parimonde::desktop::joining {

std::string shown(const comparators::serve::Reply& reply) {
  using comparators::serve::Reply;
  const auto* joined = std::get_if<Reply::Joined>(&reply.kind);
  if (!joined) return reply.debug();
  Reply::Joined without = *joined;
  // Clearing the copy's token before debug() runs keeps it out of the text even when the search
  // below finds nothing.
  without.token.clear();
  std::string out = Reply{std::move(without)}.debug();
  // The token is the connection's credential: it is named, never quoted.
  constexpr std::string_view kEmptyToken = "token: \"\"";
  if (const auto at = out.find(kEmptyToken); at != std::string::npos)
    out.replace(at, kEmptyToken.size(), "token: (withheld)");
  return out;
}

}  // namespace parimonde::desktop::joining
