/*
 * Decides whether a zipped workbook may be read, by streaming its parts and counting, and records
 * what the reader will need. Cheap checks come first: the file's opening bytes, the number of
 * entries and their declared sizes. Three streaming stages follow, for shared strings, for lists
 * and styles, and for the sheets reached through the relationships. The first refusal ends the
 * work, so a later stage runs only when the earlier ones found nothing. Declared sizes only save
 * time, because the stages also count the bytes that really come out.
 */
#include "ingest/sheets/sheet_xlsx_guard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>

#include "ingest/documents/encoding_label.hpp"
#include "ingest/path_names.hpp"
#include "ingest/sheets/capped_part.hpp"
#include "ingest/sheets/raw_attributes.hpp"
#include "ingest/sheets/sheet_entries.hpp"
#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/vetted.hpp"
#include "ingest/xml_text.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::array<unsigned char, 8> kCompoundFile = {0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};

// A file shorter than the signature, or one that fails to read, counts as no match, and the survey
// goes on to try it as an archive.
bool starts_as_compound_file(OpenFile& file) {
  std::array<std::byte, 8> head{};
  auto got = file.read_full(head);
  if (!got || *got < head.size()) return false;
  return std::equal(
      head.begin(), head.end(), kCompoundFile.begin(),
      [](std::byte b, unsigned char c) { return static_cast<unsigned char>(b) == c; });
}

// A part's size when it ended past its cap or tripped: the sentence for it, else nothing.
std::optional<std::string> oversized(const PartWalk& walk, std::uint64_t cap) {
  if (walk.tripped) return sentence::piece();
  if (walk.bytes > cap) return sentence::unpacks(walk.bytes);
  return std::nullopt;
}

// Stage 1: the shared strings. `read` receives the names read to their end.
std::optional<std::string> shared_strings_refusal(zip_t* zip, std::vector<std::string>& read) {
  const std::uint64_t n = entry_count(zip);
  std::vector<std::string> names;
  for (zip_uint64_t i = 0; i < n; ++i) {
    const auto name = entry_name(zip, i);
    // The match is on the end of the name in whatever folder, so parts that no relationship points
    // to are measured as well.
    if (ends_with_folded(name, "sharedstrings.xml")) names.emplace_back(name);
  }
  for (const auto& name : names) {
    const auto at = stored_as(zip, name);
    if (!at) continue;
    auto entry = EntryStream::open(zip, *at);
    if (!entry) continue;
    // A part that declares too much is refused without unpacking it. One that declares nothing
    // goes on to the walk, which has the same cap.
    if (const auto size = declared_size(zip, *at); size && *size > kMaxListBytes) {
      return sentence::unpacks(*size);
    }
    // Estimates what a reader would hold for this one part: 24 for an item, the bytes of its text
    // and 4 for a reference. An item holding "a&amp;b" costs 24 + 1 + 4 + 1 = 30. The estimate
    // starts again at zero for the next part.
    std::uint64_t budget = 0;
    std::optional<std::string> answer;
    const auto walk = walk_measured(*entry, kMaxListBytes, [&](XmlPull&, const XmlEvent& e) {
      switch (e.kind) {
        case XmlKind::Start: {
          const auto local = local_name(e.name);
          if (local == "sst") {
            // A missing count passes as 0; the items themselves are still charged to the budget as
            // they come.
            const std::uint64_t claimed = largest(e.body, "uniqueCount").value_or(0);
            if (claimed > kMaxUniqueCount) {
              answer = sentence::claims(claimed);
              return false;
            }
          } else if (local == "si") {
            budget = sat_add(budget, 24);
          }
          break;
        }
        case XmlKind::Text:
        case XmlKind::CData:
          // Text is charged wherever it stands, phonetic runs included, although the reader leaves
          // those out.
          budget = sat_add(budget, e.body.size());
          break;
        case XmlKind::Reference:
          budget = sat_add(budget, 4);
          break;
        default:
          return true;
      }
      if (budget > kMaxListBytes) {
        answer = sentence::shared();
        return false;
      }
      return true;
    });
    // The callback's own answer goes first: it stopped the walk early, so the walk's byte count
    // covers just the beginning of the part.
    if (answer) return answer;
    if (auto size = oversized(walk, kMaxListBytes)) return size;
    // A part that is only damaged ends here; the reader will not use it, and the parts after
    // it are still measured.
    if (walk.end == PartWalk::End::eof) read.push_back(name);
  }
  return std::nullopt;
}

// The entry-name index: members by their name with "\" as "/" and ASCII lower-cased, and
// also by their exact name when that differs.
class NameIndex {
 public:
  // A member stored as "XL\Book.xml" is filed under "xl/book.xml" and again under its exact name.
  // A name without capitals or backslashes equals its own key, so it is filed once.
  explicit NameIndex(zip_t* zip) {
    const std::uint64_t n = entry_count(zip);
    for (zip_uint64_t i = 0; i < n; ++i) {
      const auto name = entry_name(zip, i);
      std::string key(name);
      std::replace(key.begin(), key.end(), '\\', '/');
      key = ascii_lower(key);
      by_key_[key].push_back(i);
      const bool plain = std::none_of(name.begin(), name.end(),
                                      [](char c) { return c == '\\' || (c >= 'A' && c <= 'Z'); });
      if (!plain) by_key_[std::string(name)].push_back(i);
    }
  }

  // Gives the members in ascending order without repeats. With "xl/workbook.xml" as member 3 and
  // "XL/Workbook.xml" as member 7, asking for the first gives 3 and 7. For a lower-case part both
  // keys are the same and hit the same list twice, which is why the duplicates are removed.
  std::vector<zip_uint64_t> lookup(std::string_view part) const {
    std::vector<zip_uint64_t> out;
    for (const auto& key : {ascii_lower(part), std::string(part)}) {
      if (auto hit = by_key_.find(key); hit != by_key_.end()) {
        out.insert(out.end(), hit->second.begin(), hit->second.end());
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  std::unordered_map<std::string, std::vector<zip_uint64_t>> by_key_;
};

// The attribute texts of the elements of local name `element` in the parts found under
// `part`; nothing when a part is not in UTF-8.
std::optional<std::vector<std::string>> collect(zip_t* zip, const NameIndex& index,
                                                std::string_view part, std::string_view element) {
  std::vector<std::string> texts;
  bool foreign = false;
  // Several members can answer to one part, and their texts are joined in member order. A part
  // that matches nothing gives an empty list, not the "not UTF-8" answer. Sizes are not judged
  // here: the parts asked for end in ".rels" or "workbook.xml", which held_parts_refusal measures
  // earlier in the survey.
  for (const auto at : index.lookup(part)) {
    auto entry = EntryStream::open(zip, at);
    if (!entry) continue;
    const auto walk = walk_measured(*entry, kMaxListBytes, [&](XmlPull& pull, const XmlEvent& e) {
      if (pull.encoding() != kUtf8) return false;
      if (e.kind == XmlKind::Start && local_name(e.name) == element) {
        if (!support::valid_utf8(e.body)) {
          foreign = true;
          return false;
        }
        texts.emplace_back(e.body);
      }
      return true;
    });
    if (foreign || walk.encoding != kUtf8) return std::nullopt;
  }
  return texts;
}

// The raw value as it stands (invalid UTF-8 repaired) and unescaped, when that reads.
std::vector<std::string> forms(std::string_view raw) {
  // Both forms are tried because a member may be named either way: "a&amp;b.xml" is looked up as
  // written and as "a&b.xml". Without escapes the two are equal, and the callers remove the
  // repeat.
  std::vector<std::string> out{support::lossy_text(raw)};
  if (auto plain = unescaped(raw)) out.push_back(std::move(*plain));
  return out;
}

std::vector<RawAttribute> pairs_of(std::string_view region) {
  std::vector<RawAttribute> out;
  RawAttributes scan(region);
  while (auto a = scan.next()) {
    // The attributes before the damage are still used; nothing after it is.
    if (a->malformed) break;
    out.push_back(*a);
  }
  return out;
}

}  // namespace

// Streams the workbook, relationship and style parts through one callback that adds up what a
// reader would keep. A part that cannot be opened is passed over, while the first limit exceeded
// refuses the whole workbook.
std::optional<std::string> held_parts_refusal(zip_t* zip) {
  const std::uint64_t n = entry_count(zip);
  std::vector<std::string> held;
  for (zip_uint64_t i = 0; i < n; ++i) {
    const auto name = entry_name(zip, i);
    if (ends_with_folded(name, "workbook.xml") || ends_with_folded(name, ".rels") ||
        ends_with_folded(name, "styles.xml")) {
      held.emplace_back(name);
    }
  }
  // Relationship lists first, so each sheet is charged for the longest link met.
  std::stable_partition(held.begin(), held.end(),
                        [](const std::string& s) { return ends_with_folded(s, ".rels"); });

  // These totals are carried from part to part, so many small parts weigh as much as one large
  // part, and a format in one part is multiplied by the xf elements of another.
  std::uint64_t budget = 0, xfs = 0, longest_format = 0, longest_link = 0, sheets = 0;
  for (const auto& name : held) {
    const auto at = stored_as(zip, name);
    if (!at) continue;
    auto entry = EntryStream::open(zip, *at);
    if (!entry) continue;
    if (const auto size = declared_size(zip, *at); size && *size > kMaxListBytes) {
      return sentence::unpacks(*size);
    }
    bool collecting = false;
    std::string collected;
    std::optional<std::string> answer;
    const auto walk = walk_measured(*entry, kMaxListBytes, [&](XmlPull&, const XmlEvent& e) {
      const std::uint64_t attributes = e.body.size();
      if (e.kind == XmlKind::Start) {
        const auto local = local_name(e.name);
        if (local == "xf") {
          budget = sat_add(budget, 32);
          ++xfs;
        } else if (local == "sheet") {
          // With 60 bytes of attributes and a longest link of 100, a sheet costs 60 + 96 + 200 =
          // 356. This relies on the relationship lists having been walked first.
          budget = sat_add(sat_add(budget, attributes + 96), sat_mul(2, longest_link));
          // The sheet that reaches the limit still passes; the next one is refused.
          if (++sheets > kMaxSheets) {
            answer = sentence::sheets(sheets);
            return false;
          }
        } else if (local == "numFmt") {
          budget = sat_add(budget, attributes + 96);
          longest_format = std::max(longest_format, attributes);
        } else if (local == "definedName") {
          budget = sat_add(budget, attributes + 96);
          // From here to the matching end tag the element's text is charged too, since a defined
          // name carries its formula as content. The end is matched on the full name, prefix
          // included.
          if (!collecting) {
            collecting = true;
            collected.assign(e.name);
          }
        } else if (local == "Relationship") {
          budget = sat_add(budget, attributes + 96);
          longest_link = std::max(longest_link, attributes);
        }
      } else if (e.kind == XmlKind::End) {
        if (collecting && e.name == collected) collecting = false;
      } else if (collecting && (e.kind == XmlKind::Text || e.kind == XmlKind::CData)) {
        budget = sat_add(budget, e.body.size());
      } else if (collecting && e.kind == XmlKind::Reference) {
        budget = sat_add(budget, 4);
      }
      std::uint64_t work = 0;
      // Bounds the work of going through the longest number format once per xf: 200 bytes and
      // 10,000 xf elements make 2,000,000. An overflowing product counts as over the limit. The
      // test runs after each event because formats and xf elements may come in either order.
      if (__builtin_mul_overflow(longest_format, xfs, &work) || work > kMaxFormatWork) {
        answer = std::string(sentence::kFormats);
        return false;
      }
      if (budget > kMaxListBytes) {
        answer = sentence::lists();
        return false;
      }
      return true;
    });
    if (answer) return answer;
    // An XML error alone ends only this part.
    if (auto size = oversized(walk, kMaxListBytes)) return size;
  }
  return std::nullopt;
}

// Follows the links a reader would follow: from the package relationships to the workbook folders,
// from there to the relationship ids, and from the listed sheets to archive members. When `found`
// is null only the answer is given. Folders finished before a refusal remain in `found`.
std::optional<std::string> sheet_parts_refusal(zip_t* zip, std::vector<XlsxFolder>* found) {
  const NameIndex index(zip);
  const auto links = collect(zip, index, "_rels/.rels", "Relationship");
  if (!links) return not_utf8_xml();

  std::vector<std::string> folders;
  for (const auto& text : *links) {
    const auto pairs = pairs_of(text);
    const bool office = std::any_of(pairs.begin(), pairs.end(), [](const RawAttribute& a) {
      // Comparing the end of the type accepts both the transitional and the strict namespace.
      return a.name == "Type" && a.value.size() >= 29 &&
             a.value.ends_with("/relationships/officeDocument");
    });
    if (!office) continue;
    for (const auto& a : pairs) {
      if (a.name != "Target") continue;
      for (const auto& form : forms(a.value)) {
        // Only the folder of the target is kept: "/xl/workbook.xml" gives "xl/", and
        // "workbook.xml" gives an empty folder, the archive root.
        const auto slash = form.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : form.substr(0, slash + 1);
        if (folder.starts_with('/')) folder.erase(0, 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
          folders.push_back(std::move(folder));
        }
      }
    }
  }

  // Unpacked sizes by member, shared by the folders, so a member is successfully measured once.
  // Its size still counts for each sheet that uses it: two sheets on one 10 MB member add 20 MB to
  // the total.
  std::unordered_map<zip_uint64_t, std::uint64_t> measured;
  for (const auto& folder : folders) {
    const auto rels = collect(zip, index, folder + "_rels/workbook.xml.rels", "Relationship");
    if (!rels) return not_utf8_xml();
    std::unordered_map<std::string, std::vector<zip_uint64_t>> targets;
    std::vector<zip_uint64_t> shared;
    for (const auto& text : *rels) {
      const auto pairs = pairs_of(text);
      const auto id = std::find_if(pairs.begin(), pairs.end(),
                                   [](const RawAttribute& a) { return a.name == "Id"; });
      if (id == pairs.end()) continue;
      // Relationships that repeat an id pool their members. The entry is created even when no
      // member is found, hence the test for an empty list further down.
      auto& set = targets[std::string(id->value)];
      for (const auto& a : pairs) {
        if (a.name != "Target") continue;
        for (const auto& s : forms(a.value)) {
          // A target with a leading slash starts at the archive root, others at the workbook
          // folder: "worksheets/sheet1.xml" under "xl/" becomes "xl/worksheets/sheet1.xml".
          const auto hits = index.lookup(s.starts_with('/') ? s.substr(1) : folder + s);
          set.insert(set.end(), hits.begin(), hits.end());
        }
      }
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
      const bool strings = std::any_of(pairs.begin(), pairs.end(), [](const RawAttribute& a) {
        return a.name == "Type" && a.value.ends_with("/sharedStrings");
      });
      if (strings) shared.insert(shared.end(), set.begin(), set.end());
    }

    const auto listed = collect(zip, index, folder + "workbook.xml", "sheet");
    if (!listed) return not_utf8_xml();
    XlsxFolder resolved{folder, {}, std::move(shared)};
    std::uint64_t total = 0;
    for (const auto& text : *listed) {
      std::string_view id;
      for (const auto& a : pairs_of(text)) {
        // The namespace prefix is the writer's choice, so whatever stands before ":id" is
        // accepted; "sheetId" does not match. The last match wins.
        if (a.name == "id" || a.name.ends_with(":id")) id = a.value;
      }
      const auto hit = targets.find(std::string(id));
      // One listed sheet that leads to no member refuses the whole workbook.
      if (hit == targets.end() || hit->second.empty()) return std::string(sentence::kMissing);
      std::uint64_t size = 0;
      std::vector<zip_uint64_t> members;
      for (const auto at : hit->second) {
        auto known = measured.find(at);
        if (known == measured.end()) {
          auto entry = EntryStream::open(zip, at);
          if (!entry) continue;
          const auto part = measured_part(*entry, kMaxEntryBytes);
          if (part.tripped) return sentence::piece();
          if (part.bytes > kMaxEntryBytes) return sentence::unpacks(part.bytes);
          known = measured.emplace(at, part.bytes).first;
        }
        members.push_back(at);
        // When a sheet resolves to several members, the largest stands for it in the total, though
        // each one opened is held to the entry cap.
        size = std::max(size, known->second);
      }
      total = sat_add(total, size);
      if (total > kMaxSheetsBytes) return sentence::unpacks(total);
      resolved.sheets.push_back({text, std::move(members)});
    }
    if (found) found->push_back(std::move(resolved));
  }
  return std::nullopt;
}

// Returns an empty survey when the file or archive cannot be opened, so callers must look at
// `archive` as well as `refusal`. After a refusal the lists may be partly filled.
XlsxSurvey survey_xlsx(const std::filesystem::path& path) {
  XlsxSurvey survey;
  {
    auto file = open_ordinary(path);
    if (!file) return survey;
    // A password-protected workbook is wrapped in a compound file and is no zip. Without this test
    // the archive would fail to open and no refusal would be given.
    if (starts_as_compound_file(*file)) {
      survey.refusal = std::string(sentence::kLocked);
      return survey;
    }
  }
  auto archive = Archive::open(path);
  if (!archive) return survey;
  zip_t* zip = archive->get();
  if ((survey.refusal = too_many_entries(zip))) return survey;
  const std::uint64_t n = entry_count(zip);
  for (zip_uint64_t i = 0; i < n; ++i) {
    if (const auto size = declared_size(zip, i); size && *size > kMaxEntryBytes) {
      survey.refusal = sentence::unpacks(*size);
      return survey;
    }
  }
  survey.refusal = shared_strings_refusal(zip, survey.shared_strings);
  if (!survey.refusal) survey.refusal = held_parts_refusal(zip);
  if (!survey.refusal) survey.refusal = sheet_parts_refusal(zip, &survey.folders);
  // The archive is handed over only when nothing was refused. It moves last because `zip` points
  // into it and the stages above use that pointer.
  if (!survey.refusal) survey.archive = std::move(*archive);
  return survey;
}

std::optional<std::string> xlsx_refusal(const std::filesystem::path& path) {
  return survey_xlsx(path).refusal;
}

}  // namespace parimonde::ingest
