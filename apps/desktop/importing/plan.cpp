/*
 * Turns the groups of a folder layout into new candidates and refreshes. For each group,
 * plan_grouped has prepare_group sort the files, take their texts and gather attributes, then asks
 * match whether the decision already holds the result; a match goes to refresh, and anything else
 * becomes a new candidate. Preparing empties the ReadFolder's sources as it goes, so a group can
 * be prepared from it only once, while the tables are merely read. An error returned on the way
 * drops everything planned so far.
 */
#include "apps/desktop/importing/plan.hpp"

#include <algorithm>
#include <map>

#include "apps/desktop/importing/file_facts.hpp"
#include "apps/desktop/importing/readings.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "ingest/scanning/scan.hpp"

namespace parimonde::desktop::importing {

namespace model = store::model;

namespace {

// Same length, ASCII letters folded, every other byte exact.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The record of a folder's table that describes the group named `name`.
const structured::Candidate* record_for(const std::vector<structured::FolderCandidate>& records,
                                        std::string_view name) {
  // A lone record is taken whatever it is called; among several, the first matching name wins. The
  // pointer leads into `records` and is good only while that table is kept.
  if (records.size() == 1) return &records.front().candidate;
  for (const auto& r : records)
    if (same_name(r.candidate.name, name)) return &r.candidate;
  return nullptr;
}

}  // namespace

model::AttributeValue extracted_value(const command::Extracted& field) {
  model::AttributeValue a;
  a.value = model::AttrValue::from_text(field.value);
  a.source = model::ValueSource::Extracted;
  a.source_ref = field.source_ref;
  a.provenance = field.provenance;
  a.review_state = field.proposed ? model::ReviewState::Unreviewed : model::ReviewState::Confirmed;
  return a;
}

std::optional<CandidateSource> ReadFolder::take_source(const ingest::ScannedFile& file) {
  // extract removes the entry, so a second request for the same path gives none.
  auto node = sources.extract(file.path);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

const std::vector<structured::FolderCandidate>* ReadFolder::table(
    const ingest::ScannedFile& file) const {
  const auto at = tables.find(file.path);
  return at == tables.end() ? nullptr : &at->second;
}

Prepared prepare_group(const Group& group, ReadFolder& read) {
  Prepared p;
  p.files = group.files;
  // This order decides how the texts are joined, which file is shown first and which table wins a
  // shared key. Files that compare equal keep their scan order.
  std::stable_sort(p.files.begin(), p.files.end(), [](const auto* a, const auto* b) {
    return ingest::path_before(a->relative, b->relative);
  });

  std::vector<std::string> texts;
  for (const auto* file : p.files) {
    auto source = read.take_source(*file);
    if (!source) {
      p.media.push_back(file);
      continue;
    }
    // Copied, not moved, because the source still needs its text when its readings are made.
    texts.push_back(source->text);
    p.sources.push_back(std::move(*source));
    // Text files and structured files are represented by their text alone; other files that gave
    // text are shown as well.
    if (file->kind != ingest::FileKind::Text && !structured::is_structured(file->path))
      p.media.push_back(file);
  }
  // Without texts the content stays unset rather than becoming an empty string.
  if (!texts.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) joined += "\n\n";
      joined += texts[i];
    }
    p.content = std::move(joined);
  }

  std::map<std::string, model::AttributeValue> attributes;
  // For a key given twice, the later file in path order wins: prices of 10 and then 12 leave 12.
  // The file facts below use try_emplace, so they fill only keys no table gave.
  for (const auto* file : p.files) {
    const auto* records = read.table(*file);
    if (!records) continue;  // a table that does not read gives its text, no attributes
    if (const auto* record = record_for(*records, group.name))
      for (const auto& field : record->attributes)
        attributes.insert_or_assign(field.key, extracted_value(field));
  }
  if (p.files.size() == 1) {
    for (auto& [key, value] : file_attributes(*p.files.front()))
      attributes.try_emplace(std::move(key), std::move(value));
  } else {
    auto [key, value] = group_size(p.files);
    attributes.try_emplace(std::move(key), std::move(value));
  }
  // The map hands the attributes over sorted by key, whichever file they came from.
  for (auto& [key, value] : attributes) p.attributes.emplace_back(key, std::move(value));
  return p;
}

Result<Planned> plan_grouped(store::Store& store, std::string_view decision,
                             std::vector<Group> groups, IngestReport& report, ReadFolder& read,
                             const std::optional<std::filesystem::path>& pictures) {
  Planned planned;
  for (auto& group : groups) {
    Prepared p = prepare_group(group, read);
    if (auto existing = match(store, decision, p)) {
      auto refreshed = TRY(refresh(store, decision, *existing, p, report, pictures));
      // A matched group that needs no change adds nothing to the plan, and no new candidate is
      // made for it either.
      if (refreshed) planned.refreshed.push_back(std::move(*refreshed));
      continue;
    }
    command::Imported created;
    // The ID has to exist before the readings, whose blocks are placed on it.
    created.candidate = kernel::CandidateId(TRY(support::new_id(support::kCandidatePrefix)));
    // The name can be moved only now, since prepare_group used it to pick the table record.
    created.title = std::move(group.name);
    created.content = std::move(p.content);
    created.readings = imported_readings(p.sources, created.candidate, decision, pictures);
    for (std::size_t i = 0; i < p.media.size(); ++i)
      created.media.push_back(TRY(reference(*p.media[i], i > 0)));
    created.attributes = std::move(p.attributes);
    planned.created.push_back(std::move(created));
    ++report.created;
  }
  return planned;
}

}  // namespace parimonde::desktop::importing
