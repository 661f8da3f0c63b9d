/*
 * Turns a table's records into named candidates and source blocks, quoting values and records with
 * the text around them. candidates_for_folder reads the table, chooses the name field, gets the
 * candidates from candidates_at_least and pairs candidate i with the block of record i. That
 * pairing holds because candidates_at_least gives one candidate per record, in record order, or
 * fails. Quotes are cut by the records' offsets into the table's text, so text and records must
 * come from the same read.
 */
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "apps/desktop/importing/digest.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "ingest/path_names.hpp"
#include "support/case_mapping.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::importing {
namespace {

constexpr std::size_t kContext = 160;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the last `n` characters of `s`, and how many it found.
std::pair<std::size_t, std::size_t> back_chars(std::string_view s, std::size_t n) {
  // Moves back over continuation bytes so that a cut falls on the start of a character: for "aé"
  // and n = 1 it stops at byte 1, two bytes back but one character counted. The count is below n
  // only when s ran out, which tells last_chars how much to take from its other text.
  std::size_t at = s.size(), found = 0;
  while (at > 0 && found < n) {
    --at;
    while (at > 0 && continuation(s[at])) --at;
    ++found;
  }
  return {at, found};
}

// The end of the first `n` characters of `s`, and how many it found.
std::pair<std::size_t, std::size_t> front_chars(std::string_view s, std::size_t n) {
  // The mirror of back_chars: for "éa" and n = 1 the end is byte 2, after the whole first
  // character.
  std::size_t at = 0, found = 0;
  while (at < s.size() && found < n) {
    ++at;
    while (at < s.size() && continuation(s[at])) ++at;
    ++found;
  }
  return {at, found};
}

// Folds A to Z only; other letters must match byte for byte. Field names that passed
// validate_fields differ even after full lower-casing, so at most one of them can match a given
// word.
bool ascii_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool boundary(std::string_view s, std::size_t at) {
  return at == 0 || at == s.size() || (at < s.size() && !continuation(s[at]));
}

// The table's name for its locators: the file's name, or "structured file".
std::string label_of(const std::filesystem::path& path) {
  const auto name = ingest::last_name(path.native());
  return name ? support::lossy_text(*name) : "structured file";
}

// Where `value` stands in the record: first inside its field's piece, then anywhere.
std::optional<std::size_t> find_value(const StructuredRecord& record, const std::string& field,
                                      std::string_view value) {
  // The field's own piece goes first because the same value may stand in another field: in the
  // record x,5,5 the third field's 5 is at 4, while a plain search would stop at 2. A value
  // written in another form, such as a JSON string with an escaped line break, may be found
  // nowhere and gives nullopt.
  const std::string_view raw = record.raw;
  if (const auto span = record.spans.find(field); span != record.spans.end()) {
    const auto [s, e] = span->second;
    if (s <= e && e <= raw.size() && boundary(raw, s) && boundary(raw, e)) {
      const std::size_t k = raw.substr(s, e - s).find(value);
      if (k != std::string_view::npos) return s + k;
    }
  }
  const std::size_t k = raw.find(value);
  if (k != std::string_view::npos) return k;
  return std::nullopt;
}

}  // namespace

namespace structured {

std::string last_chars(std::string_view a, std::string_view b) {
  // b stands nearest the quoted value, so it is used first and a fills what is left: 100
  // characters in b leave 60 for a, and 160 or more leave none.
  const auto [in_b, found] = back_chars(b, kContext);
  const auto [in_a, _] = back_chars(a, kContext - found);
  std::string out(a.substr(in_a));
  out += b.substr(in_b);
  return out;
}

std::string first_chars(std::string_view a, std::string_view b) {
  // Here a is the nearer text, so it is used first and b gets the remainder.
  const auto [in_a, found] = front_chars(a, kContext);
  const auto [in_b, _] = front_chars(b, kContext - found);
  std::string out(a.substr(0, in_a));
  out += b.substr(0, in_b);
  return out;
}

Result<std::vector<FolderCandidate>> candidates_for_folder(const std::filesystem::path& path,
                                                           std::string_view scope) {
  const StructuredTable table = TRY(read(path));
  if (table.fields.empty()) return std::unexpected(ImportError::no_fields());
  static constexpr std::array<std::string_view, 10> kNameWords{
      "candidate", "name",     "title",   "supplier", "vendor",
      "hotel",     "property", "product", "model",    "option"};
  // A view into table.fields, valid because the table outlives its use here. The first field
  // stands when no word matches.
  std::string_view name_field = table.fields.front();
  // The words form the outer loop, so their order outranks the column order: with the fields Model
  // and Name, Name is chosen. The lambda lets one return leave both loops.
  [&] {
    for (const std::string_view word : kNameWords)
      for (const auto& field : table.fields)
        if (ascii_equal(field, word)) {
          name_field = field;
          return;
        }
  }();
  auto candidates = TRY(table.candidates_at_least(name_field, 1));
  std::vector<FolderCandidate> out;
  out.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i)
    out.push_back({std::move(candidates[i]), table.block_scoped(i, scope)});
  return out;
}

}  // namespace structured

Result<std::vector<structured::Candidate>> StructuredTable::candidates_at_least(
    std::string_view name_field, std::uint64_t minimum) const {
  const std::string_view wanted = support::trim_white(name_field);
  const auto named = std::find_if(fields.begin(), fields.end(),
                                  [&](const std::string& f) { return ascii_equal(f, wanted); });
  if (named == fields.end()) return std::unexpected(ImportError::no_name_field());
  const std::string& field = *named;
  const std::string label = label_of(path);
  const std::string document = support::lossy_text(path);
  const std::string_view all = text;
  std::unordered_set<std::string> seen;
  std::vector<structured::Candidate> out;
  out.reserve(records.size());
  for (const StructuredRecord& record : records) {
    const auto value = record.values.find(field);
    const std::string_view name =
        value == record.values.end() ? std::string_view() : support::trim_white(value->second);
    // One record without a name fails the whole call instead of being skipped, which also keeps
    // candidates and records at equal indexes.
    if (name.empty()) return std::unexpected(ImportError::no_name(record.number, field));
    // Names are compared after full lower-casing, so "Rex" and "REX" in two records are refused as
    // the same name.
    if (!seen.insert(support::lower(name)).second)
      return std::unexpected(ImportError::name_twice(name));
    const std::string locator = fmt::format("{}:{}-{}", label, record.line_start, record.line_end);
    const std::string_view before_record = all.substr(0, record.start);
    const std::string_view after_record = all.substr(record.end);
    structured::Candidate candidate{std::string(name), record.raw,     {}, {}, {},
                                    record.line_start, record.line_end};
    for (const auto& other : fields) {
      if (other == field) continue;
      const auto found = record.values.find(other);
      if (found == record.values.end() || support::trim_white(found->second).empty()) continue;
      const std::string& v = found->second;
      store::model::Provenance provenance{document, {}, {}, {}, {}, {}, {{}, v, {}}};
      const std::string_view raw = record.raw;
      // For a located value the context begins at the value's own edges: first the rest of the
      // record, then the table's text beyond it, so neighbouring records may be quoted too.
      if (const auto p = find_value(record, other, v)) {
        provenance.span.before = structured::last_chars(before_record, raw.substr(0, *p));
        provenance.span.after =
            structured::first_chars(raw.substr(std::min(raw.size(), *p + v.size())), after_record);
      } else {
        // The value does not occur in the record as shown, for instance a nested JSON object whose
        // members were sorted. The context is then that of the whole record.
        provenance.span.before = structured::last_chars(before_record, {});
        provenance.span.after = structured::first_chars({}, after_record);
      }
      candidate.attributes.push_back({other, v, locator, std::move(provenance), false});
    }
    out.push_back(std::move(candidate));
  }
  // A table with headings but no records ends here when the minimum is 1.
  if (out.size() < minimum) return std::unexpected(ImportError::too_few());
  return out;
}

store::model::SourceBlock StructuredTable::block_scoped(std::size_t index,
                                                        std::string_view scope) const {
  // An index past the last record throws from at instead of returning an error.
  const StructuredRecord& record = records.at(index);
  const std::string document = support::lossy_text(path);
  // The identifier rests on scope, path and raw text, not on lines or index, so a record with
  // unique text keeps it when it moves within the file.
  const std::string digest = joined_digest({scope, document, record.raw});
  // Equal records share a digest, so the number of earlier copies tells them apart: three of them
  // end in 0, 1 and 2.
  std::uint64_t repeats = 0;
  for (std::size_t i = 0; i < index; ++i)
    if (records[i].raw.size() == record.raw.size() && records[i].raw == record.raw) ++repeats;
  const std::string_view all = text;
  store::model::Provenance provenance{
      document,
      {},
      {},
      {},
      {},
      {},
      {structured::last_chars(all.substr(0, record.start), {}), record.raw,
       structured::first_chars(all.substr(record.end), {})}};
  return {fmt::format("structured:{}:{}", digest.substr(0, 16), repeats),
          document,
          index,
          record.line_start,
          record.line_end,
          record.raw,
          std::move(provenance)};
}

}  // namespace parimonde::desktop::importing
