// Where a value or a block of text was read: Provenance, TextSpan, SourceBlock, HeldBlock
// and PlacedBy, with their JSON forms.
//
// Provenance is written compactly with all nine keys every time, in the order "document",
// "sheet", "page", "rect", "picture", "confidence", "before", "quote", "after", null for an
// absent one; the span's three keys stand in the provenance object itself. Reading takes
// keys in any order, ignores unknown ones, requires "document" (its own members are read
// and a missing "document" named before anything about the span) and "quote", reads a
// missing "before" or "after" as empty text and the other missing keys as absent.
// 32-bit floats are written as the shortest decimal that reads back to the same value; a
// value too large for 32 bits is refused when read (it could never be written back).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/model/codec.hpp"
#include "store/model/media.hpp"

namespace parimonde::store::model {

// A quoted passage identified by its words and their surroundings, not by an offset, so a
// passage that a document repeats is found at the copy it is. Equal when all three texts
// are equal byte for byte.
struct TextSpan {
  std::string before;
  std::string quote;
  std::string after;
  bool operator==(const TextSpan&) const = default;
};

struct Provenance {
  std::string document;  // the file as the user would find it (its path)
  std::optional<std::string> sheet;
  std::optional<std::uint64_t> page;
  std::optional<FocalRegion> rect;     // where on the page picture the words were recognised
  std::optional<std::string> picture;  // the page picture the words were recognised from
  std::optional<float> confidence;     // the recogniser's, 0 to 1
  TextSpan span;

  // Member by member in declaration order: texts byte for byte, numbers as floating point
  // (0 equals -0, NaN equals nothing, itself included). Nothing is rounded first, so a
  // value recognised again with another confidence or rectangle counts as changed.
  bool operator==(const Provenance&) const = default;
};

enum class PlacedBy { Reader, User };

// One block of a read document (a paragraph or like unit).
struct SourceBlock {
  std::string id;              // given by the reader that produced it; identity across readings
  std::string document;        // provenance, never identity
  std::uint64_t position = 0;  // place in document order, from 0
  std::uint64_t line_start = 0;
  std::uint64_t line_end = 0;
  std::string text;
  std::optional<Provenance> provenance;
  bool operator==(const SourceBlock&) const = default;
};

// A block as one candidate holds it. USER blocks must not be overwritten by a later reading.
struct HeldBlock {
  SourceBlock block;
  PlacedBy placed_by = PlacedBy::Reader;
  bool operator==(const HeldBlock&) const = default;
};

// The span's three keys inside an enclosing object ("before", "quote", "after"), and their
// reading from one: "quote" required, "before" and "after" empty when absent, null refused.
void write_span_fields(json::Writer& w, const TextSpan& span);
json::Result<TextSpan> read_span_fields(const json::Fields& object);

void write(json::Writer& w, const Provenance& p);
void write(json::Writer& w, const std::optional<Provenance>& p);  // null when absent
std::string json_text(const Provenance& p);
json::Result<Provenance> read_provenance(const json::Value& v);
// A whole text holding one Provenance object and nothing but white space after it.
json::Result<Provenance> parse_provenance(std::string_view text);

// The block's seven members inside an object the caller opened (a record that adds its own).
void write_block_fields(json::Writer& w, const SourceBlock& b);
void write(json::Writer& w, const SourceBlock& b);
void write(json::Writer& w, const std::vector<SourceBlock>& blocks);
json::Result<SourceBlock> read_source_block(const json::Value& v);
json::Result<std::vector<SourceBlock>> read_source_blocks(const json::Value& v);

// The block's seven keys followed by "placed_by".
void write(json::Writer& w, const HeldBlock& b);

}  // namespace parimonde::store::model

template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::PlacedBy> {
  static constexpr std::array<std::string_view, 2> names{"READER", "USER"};
};
