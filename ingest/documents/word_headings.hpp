// Which paragraphs of a Word document are headings, and how deep: from a paragraph's style
// id (w:pStyle) or its outline level (w:outlineLvl), and the "#" marks for a depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ingest/xml_pull.hpp"

namespace parimonde::ingest {

// For a start or empty element, by its first well-formed attribute whose local name is
// "val" (raw, must be UTF-8): a pStyle of Title gives 1, one of Heading<n> (letters and
// digits only, case ignored, so "heading 2" and "Heading_2" count) gives n + 1; an
// outlineLvl of n from 0 to 8 gives n + 2. Everything else gives nothing.
std::optional<std::uint32_t> word_heading_depth(const XmlEvent& element);

// The depth as "#" marks, at least one and at most six.
std::string heading_marks(std::uint64_t depth);

}  // namespace parimonde::ingest
