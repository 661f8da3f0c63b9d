/*
 * Reads the main part of the package, walks its XML once into raw marked text while noting where
 * pictures sit, tidies that text, and then loads the pictures from the archive. The stages share a
 * single budget of unpacked bytes, so what the text uses up is no longer there for pictures.
 * Picture offsets start out as positions in the raw text and are exchanged for positions in the
 * tidied text before any picture is built. A problem with the main part ends the read, while a
 * later one leaves the text in place.
 */
#include "ingest/documents/docx.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "ingest/archive.hpp"
#include "ingest/archive_entry.hpp"
#include "ingest/documents/relationships.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/documents/tidy_marked.hpp"
#include "ingest/documents/word_headings.hpp"
#include "ingest/path_names.hpp"
#include "ingest/pictures/picture_kind.hpp"
#include "ingest/xml_attributes.hpp"
#include "ingest/xml_pull.hpp"
#include "ingest/xml_text.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {

std::string word_size_sentence(std::string_view what, std::uint64_t size,
                               std::string_view outcome) {
  return fmt::format(
      "{} in this Word file unpacks to {} MB, which is more than this will hold in memory at "
      "once, so {}. A file gets that way from being generated rather than typed; opening it in "
      "Word and saving it again usually settles it.",
      what, whole_mb(size), outcome);
}

namespace {

// `at` and `target` grow together, so index k means the same picture in both, and from_docx relies
// on that pairing.
struct Body {
  std::string raw;
  std::vector<std::uint64_t> at;    // where each picture sits in `raw`
  std::vector<std::string> target;  // and the relationship target it shows
  bool cut = false;                 // the text went past kTextCap and its rest was left
};

// Appends what room under kTextCap allows (less the line end tidying adds), never
// splitting a character; false once the text is full.
bool take(Body& body, std::string_view text) {
  constexpr std::uint64_t kRawCap = kTextCap - 1;
  const std::uint64_t room = kRawCap - std::min<std::uint64_t>(kRawCap, body.raw.size());
  if (text.size() <= room) {
    body.raw += text;
    return true;
  }
  // text[end] is the first byte that does not fit, so while it is a continuation byte the cut
  // moves back. With room for 2 bytes and the bytes 61 C3 A9, end goes from 2 to 1 and only the 61
  // is kept.
  std::size_t end = static_cast<std::size_t>(room);
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  body.raw += text.substr(0, end);
  body.cut = true;
  return false;
}

// Makes one forward pass, with flags standing in for a tree: in_text says whether characters
// count, and marked says whether the paragraph already has its heading marks. Broken XML ends the
// walk like the end of the document does, and what was gathered before it is kept.
Body walk(std::string_view document, const Relationships& rels) {
  Body body;
  XmlPull pull(document);
  bool in_paragraph = false;
  bool in_text = false;
  bool marked = false;
  // A count and not a flag, so that leaving an inner tabs element does not end an outer one.
  std::uint64_t in_tab_stops = 0;
  while (!body.cut) {
    const XmlEvent e = pull.next();
    if (e.kind == XmlKind::Eof || e.kind == XmlKind::Error) break;
    const std::string_view name = local_name(e.name);
    switch (e.kind) {
      case XmlKind::Start:
      case XmlKind::Empty:
        // A paragraph may carry both a style and an outline level. The first that yields a depth
        // writes the marks, and `marked` then keeps the second from writing them again.
        if ((name == "pStyle" || name == "outlineLvl") && in_paragraph && !marked) {
          if (const auto depth = word_heading_depth(e)) {
            take(body, heading_marks(*depth));
            take(body, " ");
            marked = true;
          }
        }
        // An element written as empty has no End event, so only a Start may set the state that an
        // End clears. An empty t, for instance, would otherwise leave in_text on for everything
        // after it.
        if (e.kind == XmlKind::Start) {
          if (name == "p") {
            in_paragraph = true;
            marked = false;
          } else if (name == "t") {
            in_text = true;
          } else if (name == "tabs") {
            ++in_tab_stops;
          }
          break;
        }
        if (name == "blip") {
          XmlAttributes attributes(e.body);
          while (auto a = attributes.next()) {
            if (a->malformed || local_name(a->name) != "embed") continue;
            // An id without a relationship adds nothing to either list, which keeps them the same
            // length.
            if (const auto it = rels.find(std::string(a->value)); it != rels.end()) {
              body.at.push_back(body.raw.size());
              body.target.push_back(it->second);
            }
          }
        } else if (name == "br") {
          take(body, "\n");
        } else if (name == "tab" && in_tab_stops == 0) {
          // Inside w:tabs a tab is a paragraph's tab stop, not a tab in its text.
          take(body, "\t");
        }
        break;
      case XmlKind::End:
        if (name == "t") {
          in_text = false;
        } else if (name == "tr") {
          take(body, "\n");
        } else if (name == "p") {
          take(body, "\n\n");
          in_paragraph = false;
          marked = false;
        } else if (name == "tabs" && in_tab_stops > 0) {
          // The test for more than zero above keeps a stray end tag from wrapping the unsigned
          // count.
          --in_tab_stops;
        }
        break;
      case XmlKind::Text:
        // Characters outside a t element, such as white space between tags, are not part of the
        // text.
        if (in_text) take(body, e.body);
        break;
      case XmlKind::Reference:
        if (in_text) {
          if (const auto c = xml_reference(e.name)) take(body, *c);
        }
        break;
      default:
        break;
    }
  }
  return body;
}

// The member a relationship target names: "word/" and the target without its leading
// "/word/" (a target is relative to the folder of the document part, or absolute).
std::string member_of(std::string_view target) {
  while (target.starts_with("/word/")) target.remove_prefix(6);
  // Both "media/a.png" and "/word/media/a.png" become "word/media/a.png", so the two spellings
  // share one entry in from_docx's `seen`.
  return "word/" + std::string(target);
}

}  // namespace

Opened from_docx(const std::filesystem::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return Opened::refused(archive.error().sentence("a Word file"));
  zip_t* zip = archive->get();
  std::uint64_t budget = kPackageBudget;
  auto document = entry(zip, "word/document.xml", budget);
  if (!document) {
    if (document.error().kind == EntryError::Kind::too_large) {
      return Opened::refused(
          word_size_sentence("the text", document.error().size, "nothing has been taken from it"));
    }
    return Opened::refused("this .docx has no document inside it");
  }
  Relationships rels;
  if (const auto part = entry(zip, "word/_rels/document.xml.rels", budget)) {
    rels = relationships(*part);
  }
  // take() finds character boundaries by their continuation bits, so the walk is given valid
  // UTF-8.
  if (!support::valid_utf8(*document)) *document = support::lossy_text(std::string_view(*document));
  Body body = walk(*document, rels);
  // The XML is released before tidying, so that it is not held in memory alongside the raw and the
  // tidied text.
  document->clear();
  document->shrink_to_fit();
  // The places come back in the order of body.at, which lets places[k] be matched with target[k]
  // below.
  Tidied tidied = tidy_marked(body.raw, body.at);
  body.raw.clear();
  body.raw.shrink_to_fit();

  Opened opened;
  opened.text = std::move(tidied.text);
  // This refusal travels with the text. It also takes precedence, since the picture errors below
  // are recorded only when no refusal is set yet.
  if (body.cut) opened.refusal = std::string(kWordTextCut);
  // Each member read once: the index of the picture made from it, or none for no picture.
  std::unordered_map<std::string, std::optional<std::size_t>> seen;
  auto& pictures = opened.inline_pictures;
  for (std::size_t k = 0; k < body.target.size(); ++k) {
    const std::string member = member_of(body.target[k]);
    Inline picture{tidied.places[k], std::nullopt, {}, {}, body.target[k]};
    if (const auto it = seen.find(member); it != seen.end()) {
      if (!it->second) continue;
      const Inline& first = pictures[*it->second];
      // A repeat is a full copy of the bytes and is charged like a fresh read. With 10 MB left and
      // a 4 MB picture, two repeats fit and leave 2 MB, and a third ends the loop.
      if (first.bytes.size() > budget) {
        if (!opened.refusal)
          opened.refusal = word_size_sentence("a picture", first.bytes.size(),
                                              "the pictures have been left out");
        break;
      }
      budget -= first.bytes.size();
      picture.bytes = first.bytes;
      picture.kind = first.kind;
      // `first` points into this vector, and push_back may move its elements, so everything needed
      // from `first` is copied before this line.
      pictures.push_back(std::move(picture));
      continue;
    }
    auto bytes = entry(zip, member, budget);
    if (!bytes) {
      if (bytes.error().kind == EntryError::Kind::too_large) {
        if (!opened.refusal)
          opened.refusal = word_size_sentence("a picture", bytes.error().size,
                                              "the pictures have been left out");
        break;
      }
      // Remembering the failure means a member that cannot be read is tried once, however often
      // the text shows it.
      seen.emplace(member, std::nullopt);
      continue;
    }
    const auto kind = kind_of(*bytes);
    if (!kind) {
      seen.emplace(member, std::nullopt);
      continue;
    }
    // The size before push_back is the index the new picture will have. An index stays valid when
    // the vector grows, where a pointer would not.
    seen.emplace(member, pictures.size());
    picture.bytes = std::move(*bytes);
    picture.kind = std::string(*kind);
    pictures.push_back(std::move(picture));
  }
  return opened;
}

}  // namespace parimonde::ingest
