/*
 * Checks a structured file, turns its bytes into UTF-8 text and reads the CSV format. Control
 * enters at read, which looks at size and extension and passes on to read_csv or read_json; both
 * get their text from read_whole and then decoded. Record offsets therefore refer to the decoded
 * text and not to the file's bytes. The size is tested again after reading, because the file may
 * have grown since the first look.
 */
#include <unordered_set>

#include "apps/desktop/importing/csv_reader.hpp"
#include "apps/desktop/importing/line_counter.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "apps/desktop/importing/structured_file.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/opened.hpp"
#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"
#include "support/case_mapping.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::importing {
namespace structured {
namespace {

// `text` from `start` with one line break skipped at the front, and `end` with one skipped
// at the back.
std::pair<std::uint64_t, std::uint64_t> without_breaks(std::string_view text, std::uint64_t start,
                                                       std::uint64_t end) {
  // At most one break goes from each side, and "\r\n" is tested first so that the pair counts as
  // one: "\r\nx,y\r\n" with 0 and 7 gives 2 and 5.
  const std::string_view at = text.substr(start);
  if (at.starts_with("\r\n")) {
    start += 2;
  } else if (at.starts_with('\r') || at.starts_with('\n')) {
    start += 1;
  }
  if (end >= start + 2 && text.substr(end - 2, 2) == "\r\n") {
    end -= 2;
  } else if (end > start && (text[end - 1] == '\r' || text[end - 1] == '\n')) {
    end -= 1;
  }
  // For a range holding only a break, start may have moved past end; the maximum makes that an
  // empty range instead of a negative length.
  return {start, std::max(start, end)};
}

bool blank(const std::vector<std::string>& fields) {
  for (const auto& f : fields)
    if (!support::trim_white(f).empty()) return false;
  return true;
}

}  // namespace

bool is_structured(const std::filesystem::path& path) {
  const auto ext = ingest::lowered_extension(path);
  return ext && (*ext == "csv" || *ext == "json");
}

Result<StructuredTable> read(const std::filesystem::path& path) {
  const struct stat st = TRY(ingest::metadata_of(path, true));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxStructuredBytes)
    return std::unexpected(ImportError::too_large());
  const auto ext = ingest::lowered_extension(path);
  // A path without an extension holds no value here, equals neither word and ends as not_table.
  if (ext == "csv") return read_csv(path);
  if (ext == "json") return read_json(path);
  return std::unexpected(ImportError::not_table());
}

std::string decoded(std::string bytes) {
  const std::size_t n = bytes.size();
  if (n >= 2) {
    const std::string_view b(bytes);
    // Clears the lowest bit of the length, so 5 bytes become 4 and only whole UTF-16 units remain.
    auto even = [](std::string_view s) { return s.substr(0, s.size() & ~std::size_t{1}); };
    if (b.starts_with("\xFF\xFE")) return ingest::utf16_text(even(b.substr(2)), false);
    if (b.starts_with("\xFE\xFF")) return ingest::utf16_text(even(b.substr(2)), true);
    // Without a mark, the zeros reveal UTF-16: "ab" in little-endian is 61 00 62 00, with two
    // zeros on odd offsets, and 4 * 2 >= 4 holds. More zeros on even offsets mean big-endian; a
    // tie reads as little-endian.
    std::uint64_t zero_even = 0, zero_odd = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (b[i] == '\0') ++(i % 2 == 0 ? zero_even : zero_odd);
    if (4 * (zero_even + zero_odd) >= n) return ingest::utf16_text(even(b), zero_odd < zero_even);
  }
  if (n >= 3 && std::string_view(bytes).starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (support::valid_utf8(bytes)) return bytes;
  // Each byte becomes one character, so this last resort has no failing case. Characters above
  // ASCII take more than one byte in UTF-8, hence the larger reservation.
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes)
    support::append_utf8(out, ingest::windows_1252(static_cast<std::uint8_t>(c)));
  return out;
}

Result<void> validate_fields(const std::vector<std::string>& fields) {
  if (fields.empty()) return std::unexpected(ImportError::no_fields());
  for (const auto& f : fields)
    if (f.empty()) return std::unexpected(ImportError::blank_heading());
  // Uniqueness matters because values and spans are stored by field name, and the name field is
  // looked up without regard to ASCII case.
  std::unordered_set<std::string> seen;
  for (const auto& f : fields)
    if (!seen.insert(support::lower(f)).second)
      return std::unexpected(ImportError::fields_not_unique());
  return {};
}

Result<StructuredTable> read_csv(const std::filesystem::path& path) {
  StructuredTable table{path, {}, {}, decoded(TRY(read_whole(path)))};
  const std::string_view text = table.text;
  CsvReader reader(text);
  // An empty file may give no header; the field list then stays empty and validate_fields refuses
  // it.
  if (auto header = TRY(reader.next())) {
    for (const auto& name : header->fields) table.fields.emplace_back(support::trim_white(name));
  }
  TRY(validate_fields(table.fields));
  LineCounter lines(text);
  // The heading row is number 1, so the first row after it is 2. Blank rows are skipped but still
  // counted.
  std::uint64_t number = 1;
  while (auto row = TRY(reader.next())) {
    ++number;
    if (blank(row->fields)) continue;
    // Tested before adding, so exactly kMaxRecords records pass and the next row that is not blank
    // is refused.
    if (table.records.size() == kMaxRecords)
      return std::unexpected(ImportError::too_many_records(kMaxRecords));
    StructuredRecord record;
    record.number = number;
    std::tie(record.start, record.end) = without_breaks(text, row->start, row->end);
    record.raw = text.substr(record.start, record.end - record.start);
    // Cells beyond the headings are ignored, and a short row leaves its last fields without a
    // value.
    for (std::size_t i = 0; i < row->fields.size() && i < table.fields.size(); ++i) {
      const std::string_view value = support::trim_white(row->fields[i]);
      if (!value.empty()) record.values[table.fields[i]] = value;
    }
    // Cut from raw, so the offsets count from the start of the record, as find_value expects.
    const auto pieces = field_pieces(record.raw);
    for (std::size_t i = 0; i < pieces.size() && i < table.fields.size(); ++i)
      record.spans[table.fields[i]] = pieces[i];
    record.line_start = lines.first_line(record.start);
    record.line_end = lines.last_line(record.end);
    table.records.push_back(std::move(record));
  }
  return table;
}

}  // namespace structured

Result<std::string> read_whole(const std::filesystem::path& path) {
  ingest::OpenFile file = TRY(ingest::open_ordinary(path));
  std::string bytes = TRY(ingest::read_up_to(file, kMaxStructuredBytes));
  if (bytes.size() > kMaxStructuredBytes) return std::unexpected(ImportError::too_large());
  return bytes;
}

StructuredPreview StructuredPreview::of(const StructuredTable& table) {
  return {table.fields, table.records.size()};
}

void write(support::json::Writer& w, const StructuredPreview& p) {
  // Here "records" is the number of records, not a list of them.
  w.begin_object().key("fields").begin_array();
  for (const auto& f : p.fields) w.string(f);
  w.end_array().key("records").number(p.records).end_object();
}

}  // namespace parimonde::desktop::importing
