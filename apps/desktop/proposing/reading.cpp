/*
 * Turns the path in a task into readings and notes. files_of makes the list of files, read_file
 * sends each one to the table, picture or document reader, and read_documents gathers what they
 * return in list order. A reader never fails the task: trouble with one file becomes a note in its
 * FileOutcome, and kept_note decides whether that note is passed on. The document and picture
 * readers both go through written_pictures, which copies pictures only when their positions can be
 * matched to records.
 */
#include "apps/desktop/proposing/reading.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "apps/desktop/importing/pictures.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "apps/desktop/proposing/headings.hpp"
#include "ingest/kinds.hpp"
#include "ingest/documents/open.hpp"
#include "ingest/path_names.hpp"
#include "ingest/scanning/scan.hpp"
#include "support/white_space.hpp"
#include "interpret/blocks.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::proposing {
namespace {

namespace fs = std::filesystem;

// A file to read, with the name the person knows it by.
struct Listed {
  fs::path path;
  std::string name;
};

// Gives an empty string when the path has no last name, unlike name_of, which then falls back to
// the whole path.
std::string last_name_text(const fs::path& path) {
  const auto last = ingest::last_name(path.native());
  return last ? support::lossy_text(*last) : std::string();
}

bool spreadsheet(const fs::path& path) {
  // The entries must be in lower case, because they are compared with the lowered extension;
  // "prices.XLSX" is caught as "xlsx".
  static constexpr std::array<std::string_view, 5> kSheets{"xlsx", "xlsm", "xls", "ods", "tsv"};
  const auto ext = ingest::lowered_extension(path);
  return ext && std::ranges::find(kSheets, *ext) != kSheets.end();
}

// Without text recognition no file counts as a picture here, so a single chosen image then goes on
// to read_document.
bool picture(const fs::path& path, bool ocr) { return ocr && ingest::recognisable_picture(path); }

Result<std::vector<Listed>> files_of(const Task& task) {
  // A single file is listed without looking at its kind, so one that cannot be read still ends in
  // a note instead of vanishing from the result.
  if (!task.from_folder) return std::vector<Listed>{{task.path, last_name_text(task.path)}};
  const ingest::ScanReport scan = TRY(ingest::scan_folder(task.path));
  std::vector<Listed> out;
  for (const ingest::ScannedFile& f : scan.files) {
    // Folder files of other kinds are passed over silently. Those kept are named by their path
    // within the folder, which tells apart equal file names in different subfolders.
    const bool text = f.kind == ingest::FileKind::Text || f.kind == ingest::FileKind::Document;
    if (importing::structured::is_structured(f.path) || text || picture(f.path, task.ocr))
      out.push_back({f.path, support::lossy_text(f.relative)});
  }
  return out;
}

// Wraps each record with the full path of its file, not its listed name, and leaves the other
// members empty.
std::vector<importing::Sourced> sourced(const fs::path& path,
                                        std::vector<interpret::Proposed> records) {
  std::vector<importing::Sourced> out;
  out.reserve(records.size());
  for (interpret::Proposed& r : records)
    out.push_back({support::lossy_text(path), std::move(r), {}, {}, std::nullopt});
  return out;
}

// What one file gave: a reading, a note, or both.
struct FileOutcome {
  std::optional<Reading> reading;
  std::optional<std::string> note;
};

// Builds one record per row, with the row's block id as its only passage; found and rows grow
// together, so equal indexes belong together.
FileOutcome read_table(const fs::path& path, std::string_view decision) {
  auto rows = importing::structured::candidates_for_folder(path, decision);
  if (!rows) return {std::nullopt, rows.error().message()};
  const std::string document = support::lossy_text(path);
  // The empty vector matters: it engages rows, which marks this reading as a table and lets the
  // loop push through reading.rows.
  Reading reading{path, {}, {}, {}, std::vector<store::model::SourceBlock>{}};
  for (auto& [candidate, block] : *rows) {
    importing::Sourced record{
        document, {candidate.name, {block.id}, candidate.raw, {}}, {}, {}, std::nullopt};
    for (command::Extracted& a : candidate.attributes) {
      // Each attribute adds one field and one provenance, so the two lists stay the same length.
      // An attribute without its own provenance gets one that names only the document.
      record.proposed.fields.push_back(
          {a.key, a.value, candidate.line_start, candidate.line_end, a.proposed});
      store::model::Provenance where;
      where.document = document;
      record.provenance.push_back(a.provenance.value_or(std::move(where)));
    }
    // The separator goes in only once there is text, so two rows "Halworth,12" and "Bexmoor,9"
    // give "Halworth,12\n\nBexmoor,9" with nothing in front.
    if (!reading.opened.text.empty()) reading.opened.text += "\n\n";
    reading.opened.text += record.proposed.content;
    reading.found.push_back(std::move(record));
    reading.rows->push_back(std::move(block));
  }
  return {std::move(reading), std::nullopt};
}

// Makes the whole image a single record that holds every block of the recognised text.
FileOutcome read_picture(const fs::path& path, const Task& task) {
  ingest::Opened opened = ingest::open(path);
  const std::vector<interpret::Block> blocks = interpret::blocks(opened.text);
  if (!ingest::Opened::worth_reading(opened.text) || blocks.empty())
    return {std::nullopt, opened.refusal.value_or(std::string(kNothingInImage))};
  const std::string_view stem = ingest::split_name(last_name_text(path)).stem;
  const std::string_view trimmed = support::trim_white(stem);
  interpret::Proposed record{trimmed.empty() ? "Image" : std::string(stem),
                             {},
                             std::string(support::trim_white(opened.text)),
                             {}};
  for (const interpret::Block& b : blocks) record.texts.push_back(b.id);
  std::vector<WrittenPicture> written = written_pictures(opened.inline_pictures, 1, task.pictures);
  // The refusal is copied before opened is moved into the reading. A reading and a note together
  // mean that text was found but the opener still had something to report.
  std::optional<std::string> note = opened.refusal;
  Reading reading{path, std::move(opened), sourced(path, {std::move(record)}), std::move(written),
                  std::nullopt};
  return {std::move(reading), std::move(note)};
}

FileOutcome read_document(const fs::path& path, const Task& task) {
  if (spreadsheet(path)) return {std::nullopt, std::string(kSpreadsheet)};
  ingest::Opened opened = ingest::open(path);
  if (!ingest::Opened::worth_reading(opened.text))
    return {std::nullopt, opened.refusal.value_or(std::string(kNothingInFile))};
  auto records = document_records(interpret::blocks(opened.text), task.from_folder, task.listed);
  // The opener's own refusal is preferred to the heading advice, since it may explain why no
  // headings were found.
  if (!records) return {std::nullopt, opened.refusal.value_or(std::string(records.error()))};
  // This must come before the moves below, as it needs both the inline pictures and the number of
  // records.
  std::vector<WrittenPicture> written =
      written_pictures(opened.inline_pictures, records->size(), task.pictures);
  std::optional<std::string> note = opened.refusal;
  Reading reading{path, std::move(opened), sourced(path, std::move(*records)), std::move(written),
                  std::nullopt};
  return {std::move(reading), std::move(note)};
}

// The order decides overlaps: a structured file is read as a table even if another reader could
// take it, and the spreadsheet refusal is met only by files that neither earlier test claims.
FileOutcome read_file(const fs::path& path, const Task& task) {
  if (importing::structured::is_structured(path)) return read_table(path, task.decision);
  if (picture(path, task.ocr)) return read_picture(path, task);
  return read_document(path, task);
}

}  // namespace

void write(support::json::Writer& w, const Progress& p) {
  w.begin_object().key("done").number(p.done).key("title").optional(p.title);
  w.key("total").number(p.total).end_object();
}

Result<Outcome> read_documents(const Task& task,
                               const std::function<void(const Progress&)>& report) {
  // If the folder cannot be listed the function returns here, before the first report, so a failed
  // task sends no progress at all.
  const std::vector<Listed> files = TRY(files_of(task));
  // One file, or a folder with nothing to read, gives 0; three files give 3.
  const std::uint64_t total = files.size() >= 2 ? files.size() : 0;
  report({0, std::nullopt, total});
  Outcome out;
  std::uint64_t done = 0;
  for (const Listed& file : files) {
    FileOutcome got = read_file(file.path, task);
    std::optional<std::string> title;
    if (got.reading) {
      out.readings.push_back(std::move(*got.reading));
      title = file.name;
    }
    if (got.note && kept_note(*got.note, task.ocr)) out.unread.push_back({file.name, *got.note});
    // Files without a reading are counted too, so done reaches the number of files. The function
    // is called unchecked, so it must hold a callable.
    report({++done, std::move(title), total});
  }
  return out;
}

std::vector<WrittenPicture> written_pictures(std::span<const ingest::Inline> pictures,
                                             std::size_t records,
                                             const std::optional<fs::path>& folder) {
  std::vector<WrittenPicture> out;
  if (!folder || pictures.empty()) return out;
  const bool one_place = std::ranges::all_of(
      pictures, [&](const ingest::Inline& p) { return p.at == pictures.front().at; });
  // Three pictures at 40 with two records are all dropped, as is a single one at 0. A single one
  // at 500 is written, and with one record or none the places do not matter.
  if (one_place && records >= 2 && !(pictures.size() == 1 && pictures.front().at != 0)) return out;
  for (const ingest::Inline& p : pictures)
    if (auto written = importing::write_picture(*folder, p))
      out.push_back({p.at, {std::move(*written), store::model::MediaKind::Image}});
  return out;
}

bool kept_note(std::string_view why, bool ocr) {
  if (ocr) return true;
  // These must stay in lower case, since the note is lowered before the search. A match anywhere
  // is enough, so "Too unclear to trust. Scanning it again sharper helps." is recognised despite
  // its second sentence.
  static constexpr std::array<std::string_view, 4> kPictureRefusals{
      "nothing on this picture could be recognised", kNothingInImage, "no text came out of this",
      "too unclear to trust"};
  std::string lowered(why);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::ranges::none_of(
      kPictureRefusals, [&](std::string_view r) { return lowered.find(r) != std::string::npos; });
}

std::string name_of(const fs::path& path) {
  const auto last = ingest::last_name(path.native());
  return support::lossy_text(last ? *last : std::string_view(path.native()));
}

}  // namespace parimonde::desktop::proposing
