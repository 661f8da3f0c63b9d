/*
 * Turns the notices document into compact JSON, or into a sentence saying why it could not be
 * read. Parsing yields one value that is either the document's tree or that sentence, and writing
 * turns either into the result. The program's own text is parsed once and written out again on
 * each call, while a text passed in is parsed every time.
 */
#include "apps/desktop/notices/notices.hpp"

#include <variant>

#include <fmt/core.h>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::notices {
namespace {

namespace json = support::json;

using Parsed = std::variant<json::Value, std::string>;

Parsed parse(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc)
    return fmt::format("the third-party notices could not be read: {}", doc.error().describe());
  return doc->take_root();
}

support::Result<std::string, std::string> written(const Parsed& parsed) {
  if (const auto* sentence = std::get_if<std::string>(&parsed)) return std::unexpected(*sentence);
  json::Writer w;
  w.value(std::get<json::Value>(parsed));
  return w.take();
}

}  // namespace

support::Result<std::string, std::string> third_party_notices() {
  // Initialised once, by the first caller; later callers read it without a lock.
  static const Parsed kParsed = parse(stored_text());
  return written(kParsed);
}

support::Result<std::string, std::string> read_notices(std::string_view text) {
  return written(parse(text));
}

}  // namespace parimonde::desktop::notices
