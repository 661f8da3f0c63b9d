// The passages an import writes with a candidate: one reading per source document of the
// candidate that yields a block, every block placed on that candidate by the reader.
//
// A source read through a recogniser (it carries an Opened) gets the blocks of
// read_blocks, with its identifiers and provenance. A text-only source gets blocks named
// "import:{SHA-256 of the decision, the path and the block's text, zero bytes between}:
// {occurrence}", the occurrence counting earlier blocks of the source with the same
// digest, and provenance that quotes the block alone. Never fails; touches no store.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "apps/desktop/importing/source_text.hpp"
#include "command/import_kinds.hpp"
#include "kernel/ids.hpp"

namespace parimonde::desktop::importing {

// The readings of the candidate's sources, in source order; a source without a block has
// none.
std::vector<command::ImportedReading> imported_readings(
    std::span<const CandidateSource> sources, const kernel::CandidateId& candidate,
    std::string_view decision, const std::optional<std::filesystem::path>& pictures);

// The reading of one document read through `opened`; none when it yields no block.
std::optional<command::ImportedReading> recognised_reading(
    const std::filesystem::path& document, const ingest::Opened& opened,
    const kernel::CandidateId& candidate, std::string_view decision,
    const std::optional<std::filesystem::path>& pictures);

}  // namespace parimonde::desktop::importing
