/*
 * Pulls XML events from the part one by one and turns the two attribute values of a matching
 * element into one map entry.
 */
#include "ingest/documents/relationships.hpp"

#include "ingest/path_names.hpp"
#include "ingest/xml_attributes.hpp"
#include "ingest/xml_pull.hpp"
#include "ingest/xml_text.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {

std::optional<std::string> relationship_text(std::string_view raw) {
  // Checked first, so that the fallback below, which copies the raw bytes, can only return valid
  // UTF-8.
  if (!support::valid_utf8(raw)) return std::nullopt;
  if (auto text = xml_unescape(raw)) return text;
  return std::string(raw);
}

Relationships relationships(std::string_view part) {
  Relationships out;
  XmlPull pull(part);
  for (;;) {
    const XmlEvent e = pull.next();
    if (e.kind == XmlKind::Eof || e.kind == XmlKind::Error) break;
    if ((e.kind != XmlKind::Start && e.kind != XmlKind::Empty) ||
        local_name(e.name) != "Relationship") {
      continue;
    }
    std::optional<std::string> id, target;
    XmlAttributes attributes(e.body);
    while (auto a = attributes.next()) {
      if (a->malformed) continue;
      const std::string_view name = local_name(a->name);
      // The assignment can also clear: a later value that is not UTF-8 empties an earlier good
      // one.
      if (name == "Id") id = relationship_text(a->value);
      if (name == "Target") target = relationship_text(a->value);
    }
    if (id && target) out.insert_or_assign(std::move(*id), std::move(*target));
  }
  return out;
}

}  // namespace parimonde::ingest
