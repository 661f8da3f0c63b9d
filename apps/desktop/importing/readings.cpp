/*
 * Turns the sources of one candidate into blocks, each placed on that candidate. imported_readings
 * sends a source with an opened document through recognised_reading, which offers the whole text
 * as one proposal and lets read_blocks make the blocks; other sources go through text_reading,
 * which splits the text itself. Either gives none when no block comes out, so the result can be
 * shorter than the sources.
 */
#include "apps/desktop/importing/readings.hpp"

#include <map>

#include "apps/desktop/importing/digest.hpp"
#include "apps/desktop/importing/document_blocks.hpp"
#include "ingest/path_names.hpp"
#include "interpret/blocks.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::importing {
namespace {

command::BlockPlacement placed_on(const kernel::CandidateId& candidate, std::string block) {
  return {std::move(block), {{candidate, store::model::PlacedBy::Reader}}};
}

std::optional<command::ImportedReading> text_reading(const CandidateSource& source,
                                                     const kernel::CandidateId& candidate,
                                                     std::string_view decision) {
  auto blocks = interpret::blocks(source.text);
  if (blocks.empty()) return std::nullopt;
  command::ImportedReading reading{source.path, {}, {}};
  std::map<std::string, std::uint64_t> occurrences;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    interpret::Block& b = blocks[i];
    // The digest covers decision, path and text but not position, so a passage keeps its ID when
    // different text is added before it. The suffix tells equal passages apart: "A", "B", "A" get
    // 0, 0 and 1.
    const std::string digest = joined_digest({decision, source.path, b.text});
    std::string id = "import:" + digest + ":" + std::to_string(occurrences[digest]++);
    // The passage's text moves into the block; its quote is the one copy made.
    store::model::Provenance provenance{source.path, {}, {}, {}, {}, {}, {{}, b.text, {}}};
    // The ID is copied here because the next statement moves it into the block; swapping the two
    // would place an emptied ID.
    reading.placements.push_back(placed_on(candidate, id));
    reading.blocks.push_back({std::move(id), source.path, i, b.line_start, b.line_end,
                              std::move(b.text), std::move(provenance)});
  }
  return reading;
}

}  // namespace

std::optional<command::ImportedReading> recognised_reading(
    const std::filesystem::path& document, const ingest::Opened& opened,
    const kernel::CandidateId& candidate, std::string_view decision,
    const std::optional<std::filesystem::path>& pictures) {
  const std::string path = support::lossy_text(document);
  interpret::Proposed whole{{}, {}, opened.text, {}};
  // Listing every block's ID makes the single proposal cover the whole document.
  for (const auto& b : interpret::blocks(opened.text)) whole.texts.push_back(b.id);
  auto read = read_blocks(path, decision, opened, std::span(&whole, 1), pictures);
  if (read.empty()) return std::nullopt;
  command::ImportedReading reading{path, {}, {}};
  for (auto& r : read) {
    // As above, the placement copies the ID before the block is moved away.
    reading.placements.push_back(placed_on(candidate, r.block.id));
    reading.blocks.push_back(std::move(r.block));
  }
  return reading;
}

std::vector<command::ImportedReading> imported_readings(
    std::span<const CandidateSource> sources, const kernel::CandidateId& candidate,
    std::string_view decision, const std::optional<std::filesystem::path>& pictures) {
  std::vector<command::ImportedReading> out;
  for (const CandidateSource& source : sources) {
    auto reading = source.opened ? recognised_reading(std::filesystem::path(source.path),
                                                      *source.opened, candidate, decision, pictures)
                                 : text_reading(source, candidate, decision);
    if (reading) out.push_back(std::move(*reading));
  }
  return out;
}

}  // namespace parimonde::desktop::importing
