/*
 * Plans and writes a ZIP of a decision's files. read_originals gathers the data in one hold of the
 * store lock; plan_originals then ranks the candidates and gives the files it finds present their
 * entry names, and pack_originals copies them in plan order. Name pieces pass through sanitise or
 * sanitise_name and the finished names through distinct, whose taken set spans the whole archive.
 * Planning and packing look at the disk at different times, so the final count can be lower than
 * the number of planned entries.
 */
#include "apps/desktop/export/originals.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <map>

#include <fmt/core.h>

#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/export/waiting.hpp"
#include "apps/desktop/export/zip.hpp"
#include "apps/desktop/importing/media_jobs.hpp"
#include "export/unicode.hpp"
#include "support/case_mapping.hpp"
#include "kernel/ranking.hpp"
#include "store/answers.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;
namespace unicode = parimonde::exporting::unicode;

// Counted in decoded characters, not bytes: 80 characters can take up to 320 bytes of UTF-8.
constexpr std::size_t kTitleLimit = 80;

std::string_view trim_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Refuses names that stand for no item of their own. The file name of "/" is empty, so the root is
// refused too.
bool plain(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// The extension of a final name: after its last dot, when that dot is not the first byte.
std::optional<std::string> extension_of(const std::string& name) {
  // "photo.JPG" gives "JPG" and ".hidden" gives none. "report." gives an empty extension, which
  // callers have to test for.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether `folder` is `path` or one of its ancestors, by whole components.
bool begins_with(const fs::path& path, const fs::path& folder) {
  // Comparing components keeps "/a/bc" from counting as inside "/a/b", which a comparison of text
  // would allow.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Climbs from the first file's folder until a folder holds all the files, so the list must not be
// empty. For "/p/a/1.jpg" and "/p/b/2.jpg", "/p/a" fails on the second file and "/p" is the
// answer.
std::optional<fs::path> common_folder(const std::vector<fs::path>& files) {
  fs::path folder = files.front().parent_path();
  while (!folder.empty()) {
    if (std::all_of(files.begin(), files.end(),
                    [&](const fs::path& f) { return begins_with(f, folder); }))
      return folder;
    const fs::path up = folder.parent_path();
    // The parent of the root is the root itself; without this test, a mix of absolute and relative
    // paths would loop for good.
    if (up == folder) return std::nullopt;
    folder = up;
  }
  return std::nullopt;
}

// With home "/home/u", "/home" is refused but "/home/u" and folders below it pass. The root is
// refused because it has no name.
bool usable(const fs::path& folder, const std::optional<fs::path>& home) {
  if (!plain(folder.filename().string())) return false;
  if (home && *home != folder && begins_with(*home, folder)) return false;
  return true;
}

// The relative names of several present files of one candidate, in their order.
std::vector<std::string> relative_names(const std::vector<fs::path>& files,
                                        const std::optional<fs::path>& home) {
  std::vector<std::string> out;
  // With a usable common folder the names keep the structure below it: "/p/raw/b.cr2" and
  // "/p/c.jpg" become "raw/b.cr2" and "c.jpg". The answer has one name per file in the same order,
  // which plan_originals relies on to pair them by index.
  const auto common = common_folder(files);
  if (common && usable(*common, home)) {
    for (const fs::path& f : files) {
      std::string name;
      const fs::path below = f.lexically_relative(*common);
      // Pieces are cleaned one at a time so that the slashes added here stay the only separators.
      for (const fs::path& part : below) {
        if (!name.empty()) name += '/';
        name += sanitise_name(part.string());
      }
      // A path equal to the common folder gives ".", which cleaning would turn into "untitled";
      // its own last name is used instead.
      if (name.empty() || below.empty() || below == ".") {
        const std::string last = f.filename().string();
        name = plain(last) ? sanitise_name(last) : "file";
      }
      out.push_back(std::move(name));
    }
    return out;
  }
  // Without a usable common folder, files are grouped under their own folder's name. Labels are
  // unique ignoring case: "/x/raw" and "/y/RAW" become "raw" and "RAW 2".
  std::vector<std::pair<fs::path, std::string>> labels;
  std::set<std::string> used;
  for (const fs::path& f : files) {
    const std::string last = f.filename().string();
    const fs::path folder = plain(last) ? f.parent_path() : fs::path();
    // Looks for the exact folder path, so files from one folder share a label and two folders with
    // the same name do not.
    auto known = std::find_if(labels.begin(), labels.end(),
                              [&](const auto& l) { return l.first == folder; });
    if (known == labels.end()) {
      const std::string own = folder.filename().string();
      const std::string base = plain(own) ? sanitise_name(own) : "files";
      std::string label = base;
      for (int n = 2; used.contains(support::lower(label)); ++n)
        label = fmt::format("{} {}", base, n);
      used.insert(support::lower(label));
      labels.emplace_back(folder, label);
      known = labels.end() - 1;
    }
    out.push_back(known->second + "/" + (plain(last) ? sanitise_name(last) : "file"));
  }
  return out;
}

// The error_code form does not throw; a path that can't be examined counts as not there.
bool regular_now(const std::string& path) {
  std::error_code e;
  return fs::is_regular_file(path, e) && !e;
}

}  // namespace

// Works on decoded characters so that a multi-byte one is kept or replaced whole. "a/b:c" gives
// "a-b-c", and bytes that are not UTF-8 become U+FFFD.
std::string sanitise(std::string_view text) {
  std::string swapped;
  for (std::size_t i = 0; i < text.size();) {
    const support::Utf8Char c = support::decode_utf8(text, i);
    const char32_t cp = c.code_point;
    if (std::u32string_view(U"\"*/:<>?\\|").find(cp) != std::u32string_view::npos)
      swapped += '-';
    else if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))
      swapped += ' ';
    else if (c.valid)
      swapped.append(text.substr(i, c.size));
    else
      support::append_utf8(swapped, U'\uFFFD');
    // The step is the decoded size, which has to be at least one for the loop to end.
    i += c.size;
  }
  // The second white space trim is needed because removing dots can uncover spaces: " .. plan . "
  // goes to ".. plan .", then " plan ", then "plan".
  const std::string_view left = support::trim_white(trim_dots(support::trim_white(swapped)));
  if (left.empty()) return "untitled";
  std::size_t cut = 0;
  // Advances a whole character at a time, so the cut can't split one.
  for (std::size_t n = 0; cut < left.size() && n < kTitleLimit; ++n)
    cut += support::decode_utf8(left, cut).size;
  return std::string(left.substr(0, cut));
}

std::string sanitise_name(std::string_view name) {
  const std::string last = fs::path(name).filename().string();
  // Stem and extension are cleaned apart, so a long stem can't push the extension off and the
  // length limit applies to each. With an extension only the last path component is used;
  // otherwise the whole text is cleaned, slashes included.
  if (plain(last)) {
    if (const auto ext = extension_of(last);
        ext && !support::trim_white(support::lossy_text(std::string_view(*ext))).empty())
      return sanitise(last.substr(0, last.size() - ext->size() - 1)) + "." + sanitise(*ext);
  }
  return sanitise(name);
}

std::string distinct(std::set<std::string>& taken, std::string_view name) {
  // The insertion is both the test and the reservation, so calls sharing one set can't be given
  // the same name.
  if (taken.insert(support::lower(name)).second) return std::string(name);
  const auto slash = name.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? "" : name.substr(0, slash + 1);
  const std::string_view rest = name.substr(folder.size());
  const auto dot = rest.rfind('.');
  // The number goes before the extension of the last piece: a second "01 Oak/raw/b.cr2" becomes
  // "01 Oak/raw/b 2.cr2". A dot that opens the piece starts no extension, so ".x" becomes ".x 2".
  const std::string_view ext = dot == std::string_view::npos || dot == 0 ? "" : rest.substr(dot);
  const std::string_view stem = rest.substr(0, rest.size() - ext.size());
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}{} {}{}", folder, stem, n, ext);
    if (taken.insert(support::lower(candidate)).second) return candidate;
  }
}

// The graph comes back still pending; growing it is left to plan_originals, so that work need not
// happen under the lock.
store::Result<OriginalsReading> read_originals(store::Store& store, std::string_view decision) {
  const kernel::RankingGoal goal = TRY(store::Decisions(store).decision_goal(decision));
  store::PendingGraph graph = TRY(store::Answers(store).pending_graph(decision));
  std::vector<store::Candidate> candidates =
      TRY(store::Candidates(store).list_candidates(decision));
  std::vector<std::string> documents = TRY(store::Blocks(store).documents_read(decision));
  return OriginalsReading{goal, std::move(graph), std::move(candidates), std::move(documents)};
}

store::Result<PlannedOriginals> plan_originals(store::Store& store, std::string_view decision,
                                               std::optional<std::uint64_t> limit,
                                               const std::optional<fs::path>& home) {
  return plan_originals(TRY(read_originals(store, decision)), limit, home);
}

store::Result<PlannedOriginals> plan_originals(OriginalsReading reading,
                                               std::optional<std::uint64_t> limit,
                                               const std::optional<fs::path>& home) {
  const auto graph = TRY(std::move(reading.graph).take());
  std::vector<store::Candidate>& candidates = reading.candidates;
  // Has to run before the loop below, which reads the missing flags to choose what is packed.
  importing::mark_missing_media(candidates, previews::folder());
  const kernel::Ranking ranking = kernel::rank(*graph, reading.goal);
  // Rows are flattened, so members of one row get positions in sequence: rows {A} and {B, C}
  // number A, B and C as 1, 2 and 3.
  std::vector<kernel::CandidateId> order;
  for (const kernel::RankRow& row : ranking.rows)
    order.insert(order.end(), row.members.begin(), row.members.end());
  // The limit counts candidates, not rows or files, and may cut through a row. A limit of 0 leaves
  // just the documents.
  const std::size_t taken_count =
      limit ? std::min<std::uint64_t>(*limit, order.size()) : order.size();

  PlannedOriginals plan;
  std::set<std::string> taken;
  // Paths of the chosen candidates' media, kept so that a document that is also one of them is
  // neither packed nor expected twice. Missing media are included.
  std::set<std::string> claimed;
  for (std::size_t i = 0; i < taken_count; ++i) {
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const store::Candidate& c) { return c.id == order[i]; });
    // The position is used up even so, and later candidates keep their numbers.
    if (found == candidates.end()) continue;
    std::vector<fs::path> present;
    for (const store::MediaItem& m : found->media) {
      claimed.insert(m.path);
      if (!m.missing) present.emplace_back(m.path);
    }
    plan.expected += found->media.size();
    // Two digits at least: position 3 gives "03 Oak", position 100 gives "100 Oak".
    const std::string base = fmt::format("{:02} {}", i + 1, sanitise(found->title));
    // The number of files present decides the form, not the number recorded: with two files and
    // one missing, the other is named flat as "03 Oak.JPG". "bin" stands in for an absent, blank
    // or undecodable extension.
    if (present.size() == 1) {
      const auto ext = extension_of(present.front().filename().string());
      std::string suffix = "bin";
      if (ext && support::valid_utf8(*ext) && !support::trim_white(*ext).empty()) suffix = sanitise(*ext);
      plan.entries.emplace_back(present.front().string(), distinct(taken, base + "." + suffix));
    } else if (present.size() > 1) {
      const auto names = relative_names(present, home);
      for (std::size_t k = 0; k < present.size(); ++k)
        plan.entries.emplace_back(present[k].string(), distinct(taken, base + "/" + names[k]));
    }
  }
  // The limit does not apply to documents. One that belongs to a candidate beyond the limit is not
  // claimed and so goes under "Sources/".
  for (const std::string& document : reading.documents) {
    if (claimed.contains(document)) continue;
    // Counted before the disk check, so a document that is gone shows up as expected but has no
    // entry.
    ++plan.expected;
    if (!regular_now(document)) continue;
    const std::string last = fs::path(document).filename().string();
    const std::string name =
        plain(last) ? sanitise_name(support::lossy_text(std::string_view(last))) : "source document";
    plan.entries.emplace_back(document, distinct(taken, "Sources/" + name));
  }
  return plan;
}

Result<std::pair<PlannedOriginals, std::string>> planned_originals(
    GuardedStore& guarded, std::string_view decision, std::optional<std::uint64_t> limit) {
  std::string name;
  // An optional lets the reading be filled inside the locked block and outlive it.
  std::optional<OriginalsReading> reading;
  {
    auto lock = TRY(guarded.lock());
    name = TRY(store::Decisions(*lock).decision_meta(decision)).name;
    reading.emplace(TRY(read_originals(*lock, decision)));
  }
  const char* home = std::getenv("HOME");
  // An unset and an empty HOME both mean no home folder, which turns off the check on folders
  // above it.
  auto plan = TRY(plan_originals(std::move(*reading), limit,
                                 home && *home ? std::optional<fs::path>(home) : std::nullopt));
  return std::pair{std::move(plan), std::move(name)};
}

Result<std::pair<Written, std::string>> pack_originals(GuardedStore& guarded,
                                                       std::string_view decision,
                                                       std::optional<std::uint64_t> limit,
                                                       const fs::path& waiting,
                                                       const Progress& progress) {
  auto [plan, name] = TRY(planned_originals(guarded, decision, limit));
  Fd out(::open(waiting.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return std::unexpected(os_error(errno));
  // Run as a lambda so that its failures all come back to one place, where the file is closed and
  // removed.
  auto packed = [&]() -> Result<std::uint64_t> {
    ZipWriter zip(out.get());
    std::uint64_t count = 0;
    std::uint64_t done = 0;
    std::array<char, 8192> buffer;
    for (const auto& [source, entry] : plan.entries) {
      Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
      // A file deleted since planning is no failure. Other errors, such as a refused permission,
      // end the whole archive.
      if (in.get() < 0 && errno != ENOENT) return std::unexpected(os_error(errno));
      if (in.get() >= 0) {
        struct stat facts {};
        if (::fstat(in.get(), &facts) != 0) return std::unexpected(os_error(errno));
        // The size has to be judged before the data is read. 0xFFFFFFFF is the ZIP format's marker
        // for a size kept elsewhere, so the flag is already set at that value and not just above
        // it.
        TRY(zip.begin(entry, static_cast<std::uint64_t>(facts.st_size) >= 0xFFFFFFFFull));
        for (;;) {
          const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return std::unexpected(os_error(errno));
          if (n == 0) break;
          // A file taken for small can grow while it is read. That case gets a sentence naming the
          // file, in place of the system's general one.
          if (auto w = zip.write({buffer.data(), static_cast<std::size_t>(n)}); !w) {
            if (w.error() == std::errc::file_too_large)
              return std::unexpected(
                  ExportError(support::Code::Unavailable,
                              fmt::format("{} grew past 4 GiB while it was being packed", source)));
            return std::unexpected(ExportError(w.error()));
          }
        }
        TRY(zip.end());
        ++count;
      }
      // Skipped files are reported too, so `done` still reaches the number of entries.
      if (progress) progress("packing", ++done, plan.entries.size());
    }
    // Comes after the last entry and before the descriptor is closed, since the writer works on
    // it.
    TRY(zip.finish());
    return count;
  }();
  // Closed on both outcomes and before any removal. Its result counts, as a system may report a
  // failed write only at close.
  std::error_code closed = out.close();
  if (!packed || closed) {
    std::error_code e;
    fs::remove(waiting, e);
    // The packing error wins over a close error, being the earlier one. A failed removal is
    // ignored so that it can't hide either.
    if (!packed) return std::unexpected(packed.error());
    return std::unexpected(ExportError(closed));
  }
  return std::pair{Written{waiting, *packed, plan.expected}, std::move(name)};
}

}  // namespace parimonde::desktop::exporting
