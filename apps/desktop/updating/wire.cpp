/*
 * Holds the parts of a request that need no network: building the query, reducing the client's
 * `Outcome` to a `Reply` or an `Unreachable`, and wording a failure for a person.
 */
#include "apps/desktop/updating/wire.hpp"

#include <fmt/core.h>

#include "apps/desktop/updating/server_text.hpp"

namespace parimonde::desktop::updating {
namespace {

std::string form_encoded(const std::string& text) {
  std::string out;
  // The unsigned type matters: `std::isalnum` is undefined for negative values, and bytes from
  // 0x80 up must print as two hex digits. "é" in UTF-8 becomes %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::string Unreachable::sentence(const Unreachable& value) {
  return value.kind == Kind::NoAnswer
             ? "The update check could not be made: the update service could not be reached."
             : "The update check could not be made: the update service did not send a usable "
               "reply.";
}

support::Result<Reply, Unreachable> answered(Outcome outcome) {
  if (outcome.failure) return std::unexpected(Unreachable::no_answer(std::move(*outcome.failure)));
  if (outcome.status >= 400) {
    // An oversized body is a failure only from 400 up; below that the status survives with an
    // empty body.
    if (outcome.body_too_big)
      return std::unexpected(Unreachable::no_answer(
          fmt::format("the answer's body is longer than {} bytes", kBodyCap)));
    return Reply{outcome.status, valid_utf8(outcome.body)};
  }
  if (outcome.body_too_big) return Reply{outcome.status, ""};
  return Reply{outcome.status, valid_utf8(outcome.body)};
}

std::string with_query(std::string url, const std::string& key, const std::string& value) {
  const std::size_t hash = url.find('#');
  const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  // Cutting the fragment first keeps a "?" inside it from counting as a query: "a#b?c" with k and
  // v gives "a?k=v#b?c".
  if (hash != std::string::npos) url.resize(hash);
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += form_encoded(key) + "=" + form_encoded(value);
  return url + fragment;
}

}  // namespace parimonde::desktop::updating
