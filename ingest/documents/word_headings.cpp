/*
 * Turns a paragraph property element into a heading depth in two steps: the first usable "val"
 * attribute is found, then the element's local name picks the rule that reads it. Depths may
 * exceed six; they are cut down when the marks are written.
 */
#include "ingest/documents/word_headings.hpp"

#include <algorithm>
#include <charconv>

#include "ingest/path_names.hpp"
#include "ingest/xml_attributes.hpp"
#include "ingest/xml_text.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace {

// The whole string must be digits that fit 32 bits; from_chars takes no sign for an unsigned
// number.
std::optional<std::uint32_t> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::optional<std::uint32_t> style_depth(std::string_view value) {
  std::string id;
  for (char c : value) {
    if (c >= 'A' && c <= 'Z') {
      id.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id.push_back(c);
    }
  }
  if (id == "title") return 1;
  constexpr std::string_view kHeading = "heading";
  if (id.size() <= kHeading.size() || !id.starts_with(kHeading)) return std::nullopt;
  const auto n = decimal(std::string_view(id).substr(kHeading.size()));
  // The largest number is refused because adding one would wrap to 0.
  if (!n || *n == UINT32_MAX) return std::nullopt;
  return *n + 1;
}

std::optional<std::uint32_t> outline_depth(std::string_view value) {
  // from_chars would refuse the plus sign, so one is dropped: "+1" gives depth 3.
  if (value.starts_with('+')) value.remove_prefix(1);
  const auto n = decimal(value);
  if (!n || *n > 8) return std::nullopt;
  return *n + 2;
}

}  // namespace

std::optional<std::uint32_t> word_heading_depth(const XmlEvent& element) {
  XmlAttributes attributes(element.body);
  std::optional<std::string_view> value;
  while (auto a = attributes.next()) {
    if (!a->malformed && local_name(a->name) == "val") {
      value = a->value;
      break;
    }
  }
  // Checked before style_depth, which drops other bytes and could otherwise match a damaged id.
  if (!value || !support::valid_utf8(*value)) return std::nullopt;
  const std::string_view name = local_name(element.name);
  if (name == "pStyle") return style_depth(*value);
  if (name == "outlineLvl") return outline_depth(*value);
  return std::nullopt;
}

std::string heading_marks(std::uint64_t depth) {
  return std::string(static_cast<std::size_t>(std::clamp<std::uint64_t>(depth, 1, 6)), '#');
}

}  // namespace parimonde::ingest
