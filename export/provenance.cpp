/*
 * Puts a provenance into two forms: a line of text for readers and a JSON record for files. Both
 * shorten the document and the source reference with the same two helpers, but they treat numbers
 * differently: the text clamps a fraction and shows it as a percentage, while the record keeps the
 * value as it was read. Every function works from its arguments alone, so the calls can come in
 * any order.
 */
#include "export/provenance.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/utf8.hpp"

namespace parimonde::exporting {

namespace json = support::json;

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

// A fraction of the page as a percentage: clamped to 0..1, not finite as 0.
double percent(float fraction) {
  const double f = std::isfinite(fraction) ? static_cast<double>(fraction) : 0.0;
  return std::clamp(f, 0.0, 1.0) * 100.0;
}

// JSON has no literal for NaN or infinity, hence the null. Widening keeps the float's exact value,
// so 0.1f is written as about 0.100000001490116, not 0.1.
json::Value widened(float f) {
  if (!std::isfinite(f)) return nullptr;
  return static_cast<double>(f);
}

}  // namespace

std::string portable_reference(std::string_view reference) {
  // A reference that ends in a separator gives empty text, as nothing follows the cut.
  const auto cut = reference.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? reference : reference.substr(cut + 1));
}

std::string portable_document(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // For "a/b" start takes the values 0, 2 and 4, and 4 is past the size of 3, which ends the loop.
  while (start <= path.size()) {
    // The last piece has no "/" after it, and find then gives npos. Without the min, end + 1 would
    // wrap round to 0 and the loop would never end.
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // Empty pieces (repeated or trailing slashes) and "." name no component of their own.
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == ".." || !support::valid_utf8(last)) return std::string(path);
  return std::string(last);
}

std::string provenance_locator(const store::model::Provenance& provenance,
                               const std::optional<std::string>& source_ref) {
  std::vector<std::string> parts;
  if (source_ref)
    parts.push_back(portable_reference(*source_ref));
  else if (!provenance.document.empty())
    parts.push_back(portable_document(provenance.document));
  if (provenance.sheet) {
    // At this point parts holds at most the source or document name. The match is on any
    // substring: sheet "Q1" is left out after "Q1-costs.xlsx". With no name before it, the sheet
    // is added.
    const bool named = std::any_of(parts.begin(), parts.end(), [&](const std::string& p) {
      return p.find(*provenance.sheet) != std::string::npos;
    });
    if (!named) parts.push_back("sheet " + *provenance.sheet);
  }
  if (provenance.page) parts.push_back(fmt::format("page {}", *provenance.page));
  if (const auto& r = provenance.rect)
    parts.push_back(fmt::format("OCR region x={:.1f}%, y={:.1f}%, width={:.1f}%, height={:.1f}%",
                                percent(r->x), percent(r->y), percent(r->width),
                                percent(r->height)));
  if (provenance.confidence && std::isfinite(*provenance.confidence))
    parts.push_back(
        fmt::format("read off the page, {:.0f}% sure", percent(*provenance.confidence)));
  return fmt::format("{}", fmt::join(parts, kSeparator));
}

json::Value provenance_record(const store::model::Provenance& provenance,
                              const std::optional<std::string>& source_ref) {
  // Keys are added in byte order, which is the order the record is written in.
  json::Value record = json::Value::object();
  // Not clamped, unlike in the locator: a confidence of 1.2 is recorded as about 1.2 but reads
  // "100% sure" in the text.
  record["confidence"] = provenance.confidence ? widened(*provenance.confidence) : nullptr;
  record["document"] = portable_document(provenance.document);
  record["page"] = provenance.page ? json::Value(*provenance.page) : json::Value(nullptr);
  if (const auto& r = provenance.rect) {
    json::Value rect = json::Value::object();
    rect["coordinate_space"] = "normalized_page";
    rect["height"] = widened(r->height);
    rect["width"] = widened(r->width);
    rect["x"] = widened(r->x);
    rect["y"] = widened(r->y);
    record["rect"] = std::move(rect);
  } else {
    // The key is written even without a rectangle, so the record has the same six keys for every
    // provenance.
    record["rect"] = nullptr;
  }
  record["sheet"] = provenance.sheet ? json::Value(*provenance.sheet) : json::Value(nullptr);
  record["source_ref"] =
      source_ref ? json::Value(portable_reference(*source_ref)) : json::Value(nullptr);
  return record;
}

}  // namespace parimonde::exporting
