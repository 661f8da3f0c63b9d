/*
 * Reads a JSON array of objects into a table while keeping each object's exact source text. The
 * parser supplies the values, and a separate bracket scan over the same text supplies each item's
 * byte range; the two are paired by index, so their counts must agree before a record is built.
 * Each range gives the record's raw text, its line numbers and the base for its field spans. Field
 * names are gathered across the records and validated once at the end.
 */
#include <algorithm>

#include "apps/desktop/importing/line_counter.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "apps/desktop/importing/structured_file.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::importing::structured {
namespace {

using support::json::Value;

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && json_space(text[at])) ++at;
  return at;
}

// Just past the bracket that closes the item opening at `at`, or the end of the text.
std::size_t item_end(std::string_view text, std::size_t at) {
  // Brackets inside strings must not count: in {"a":"}"} the first closing brace belongs to a
  // string and the second ends the item. The two bracket kinds share one level, which is enough
  // because read_json parses the text before this scan runs.
  std::uint64_t level = 0;
  bool in_string = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++level;
    } else if ((c == ']' || c == '}') && level > 0 && --level == 0) {
      return at + 1;
    }
  }
  return text.size();
}

// The [start, end) of every item of the top-level array, as written.
Result<std::vector<std::pair<std::size_t, std::size_t>>> locate_items(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> items;
  std::size_t at = skip_space(text, 0);
  if (at == text.size() || text[at] != '[') return std::unexpected(ImportError::not_an_array());
  ++at;
  for (;;) {
    at = skip_space(text, at);
    if (at == text.size() || (text[at] != ']' && text[at] != '{'))
      return std::unexpected(ImportError::not_an_object());
    // Reached at once for an empty array, which gives an empty list.
    if (text[at] == ']') return items;
    const std::size_t end = item_end(text, at);
    items.emplace_back(at, end);
    at = skip_space(text, end);
    if (at == text.size() || (text[at] != ',' && text[at] != ']'))
      return std::unexpected(ImportError::no_commas());
    if (text[at++] == ']') return items;
  }
}

// Compact JSON with every object's members in ascending byte order of their keys.
void write_sorted(support::json::Writer& w, const Value& v) {
  // Sorting makes the text of a nested object independent of the order in the file: {"b":1,"a":2}
  // becomes {"a":2,"b":1}. Arrays keep their order, since there it carries meaning.
  if (v.is_object()) {
    std::vector<const std::string*> keys;
    for (const auto& [k, _] : v.items()) keys.push_back(&k);
    std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
    w.begin_object();
    for (const std::string* k : keys) {
      w.key(*k);
      write_sorted(w, v.at(*k));
    }
    w.end_object();
  } else if (v.is_array()) {
    w.begin_array();
    for (const auto& item : v) write_sorted(w, item);
    w.end_array();
  } else {
    w.value(v);
  }
}

// Where the member `key` (as written) begins its value: just past the colon after the
// first occurrence of its string literal that a colon follows.
std::optional<std::uint64_t> value_offset(std::string_view raw, std::string_view key) {
  // The colon test passes over a string value that equals the key: for name in
  // {"x":"name","name":1}, the literal at 5 is followed by a comma, so the one at 12 is used and
  // the result is 19. The key is searched as append_string escapes it; a file that spells it with
  // other escapes gives nullopt.
  std::string literal;
  support::json::append_string(literal, key);
  for (std::size_t at = raw.find(literal); at != std::string_view::npos;
       at = raw.find(literal, at + literal.size())) {
    const std::size_t next = skip_space(raw, at + literal.size());
    if (next < raw.size() && raw[next] == ':') return next + 1;
  }
  return std::nullopt;
}

}  // namespace

Result<StructuredTable> read_json(const std::filesystem::path& path) {
  StructuredTable table{path, {}, {}, decoded(TRY(read_whole(path)))};
  const std::string_view text = table.text;
  const support::json::Document doc = TRY(support::json::parse(text));
  const Value& root = doc.root();
  if (!root.is_array()) return std::unexpected(ImportError::not_an_array());
  if (root.size() > kMaxRecords) return std::unexpected(ImportError::too_many_records(kMaxRecords));
  const auto items = TRY(locate_items(text));
  // Below, items[i] is taken as the text of root[i], so a differing count would attach values to
  // the wrong text.
  if (items.size() != root.size()) return std::unexpected(ImportError::not_an_object());
  LineCounter lines(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& item = root[i];
    if (!item.is_object()) return std::unexpected(ImportError::not_an_object());
    StructuredRecord record;
    std::tie(record.start, record.end) = items[i];
    record.raw = text.substr(record.start, record.end - record.start);
    record.number = i + 1;
    record.line_start = lines.first_line(record.start);
    record.line_end = lines.last_line(record.end);
    // Fields appear by first record, and in byte order within a record: {"b":1} followed by
    // {"a":1,"b":2} gives b, then a.
    std::vector<const std::string*> keys;
    for (const auto& [k, _] : item.items()) keys.push_back(&k);
    std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
    for (const std::string* key : keys) {
      const Value& value = item.at(*key);
      const std::string name(support::trim_white(*key));
      // Names are trimmed, so " a" and "a" share one field, and the later key in byte order
      // overwrites the value. A null adds no field, while a blank string below adds the field but
      // no value.
      if (name.empty() || value.is_null()) continue;
      if (std::find(table.fields.begin(), table.fields.end(), name) == table.fields.end())
        table.fields.push_back(name);
      std::string shown;
      if (value.is_string()) {
        shown = support::trim_white(value.get_ref<const std::string&>());
        if (shown.empty()) continue;
      } else {
        support::json::Writer w;
        write_sorted(w, value);
        shown = w.take();
      }
      record.values[name] = std::move(shown);
      if (const auto from = value_offset(record.raw, *key)) {
        // Only the start of the value is known, so the piece runs to the end of the record and
        // find_value takes the first match in it.
        record.spans[name] = {*from, record.raw.size()};
      } else {
        // An earlier key with the same trimmed name may have left a span; without one, find_value
        // searches the whole record.
        record.spans.erase(name);
      }
    }
    table.records.push_back(std::move(record));
  }
  // The names are complete only now. An empty array has none and is refused here, as are "Name" in
  // one record and "name" in another.
  TRY(validate_fields(table.fields));
  return table;
}

}  // namespace parimonde::desktop::importing::structured
