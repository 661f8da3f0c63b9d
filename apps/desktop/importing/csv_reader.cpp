/*
 * Cuts text in memory into records in one forward scan, with the cursor `at_` as the only state
 * carried from one call of next() to the following one. A field is gathered in two steps, first a
 * quoted run if it opens with a quotation mark, then everything up to the next comma or line
 * break, and both parts join into one string. field_pieces works without the reader and gives
 * offsets into the raw text where next() gives unquoted values.
 */
#include "apps/desktop/importing/csv_reader.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace parimonde::desktop::importing {
namespace {

bool line_break(char c) { return c == '\r' || c == '\n'; }

}  // namespace

Result<std::optional<CsvRecord>> CsvReader::next() {
  const std::size_t n = text_.size();
  CsvRecord record;
  record.start = at_;
  while (at_ < n && line_break(text_[at_])) ++at_;
  if (at_ == n) return std::nullopt;
  std::string field;
  for (;;) {
    if (text_[at_] == '"') {
      const std::size_t open = at_++;
      for (;;) {
        const std::size_t quote = text_.find('"', at_);
        if (quote == std::string_view::npos) {
          const auto line = 1 + std::count(text_.begin(), text_.begin() + open, '\n');
          return std::unexpected(ImportError(
              ImportError::Kind::Csv,
              fmt::format("The quoted field that begins on line {} is never closed.", line)));
        }
        field.append(text_.substr(at_, quote - at_));
        at_ = quote + 1;
        // A doubled mark adds one and the run goes on: "a""b" in quotation marks is gathered as a,
        // then the mark, then b.
        if (at_ < n && text_[at_] == '"') {
          field += '"';
          ++at_;
        } else {
          break;
        }
      }
    }
    const std::size_t stop = std::min(text_.find_first_of(",\r\n", at_), n);
    field.append(text_.substr(at_, stop - at_));
    at_ = stop;
    record.fields.push_back(std::move(field));
    field.clear();
    if (at_ == n) break;
    const char c = text_[at_++];
    if (c == ',') {
      // A comma at the very end still owes an empty field, so `a,` gives two fields; going round
      // again would read past the text.
      if (at_ == n) {
        record.fields.emplace_back();
        break;
      }
      continue;
    }
    if (c == '\r' && at_ < n && text_[at_] == '\n') ++at_;
    break;
  }
  record.end = at_;
  return std::optional(std::move(record));
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> field_pieces(std::string_view raw) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  bool quoted = false;
  std::uint64_t from = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '"') {
      quoted = !quoted;
    } else if (raw[i] == ',' && !quoted) {
      out.emplace_back(from, i);
      from = i + 1;
    }
  }
  // The last piece has no comma after it: `a,"b,c"` gives (0, 1) and (2, 7).
  out.emplace_back(from, raw.size());
  return out;
}

}  // namespace parimonde::desktop::importing
