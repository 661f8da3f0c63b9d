// One read document turned into the passages a decision keeps: one SourceBlock per block
// of its text, with which of the proposals read out of the same document own it.
//
// A block's identifier is "{document key}:{text key}:{occurrence}": 16 hexadecimal digits
// of the SHA-256 of the decision, a zero byte and the document's path text; 16 of the
// SHA-256 of the block's text; and how many earlier blocks of the document have the same
// text. The same paragraph read again from the same file into the same decision keeps its
// identifier; another decision gives another.
//
// Provenance always says where the block sits: its own words (`quote`) with up to 240 bytes
// of the document on each side, cut on a character boundary behind an ellipsis (U+2026);
// the page of the first recognised region it overlaps; and where a machine reader gave a
// confidence, the smallest one, the rectangle in fractions of the page picture, and the
// page picture: the document itself when it is a picture, otherwise the largest inline
// picture of that page, stored in the pictures folder.
//
// Owners: the proposals whose block list names the block, and when the passage speaks of
// two or more proposals by name, all of those; ascending. Never fails: a picture that
// cannot be stored only leaves `picture` absent. Touches no store; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ingest/opened.hpp"
#include "interpret/proposed.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::desktop::importing {

inline constexpr std::size_t kBlockContext = 240;  // bytes of context on each side

struct ReadBlock {
  store::model::SourceBlock block;
  std::vector<std::size_t> owners;  // indices into the proposals, ascending
  bool operator==(const ReadBlock&) const = default;
};

std::vector<ReadBlock> read_blocks(std::string_view document, std::string_view decision,
                                   const ingest::Opened& opened,
                                   std::span<const interpret::Proposed> proposals,
                                   const std::optional<std::filesystem::path>& pictures);

}  // namespace parimonde::desktop::importing
