/*
 * Keeps the listings and surveys of several machines, keyed by machine id and root, and works out
 * which file lengths call for hashing. Machines are expected or promised first; once each expected
 * one has a listing, the lengths can be computed, and each survey that arrives rebuilds the
 * corpus. Lengths, corpus and contribution rows share one rule for nested roots, so a file reached
 * through two roots of a machine counts once. Paths are compared by component, so doubled or
 * trailing slashes do not matter.
 */
#include "network/gather/gathering.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "ingest/path_names.hpp"
#include "support/utf8.hpp"

namespace parimonde::network::gather {

namespace {

// The next component of `s` at `i`: "/" for a leading separator, then each name between
// separators; false at the end.
bool next_component(std::string_view s, std::size_t& i, std::string_view& out) {
  // Only a slash at the very start is a component, which keeps "/a" and "a" apart. "//a//b/"
  // yields "/", "a" and "b".
  if (i == 0 && !s.empty() && s[0] == '/') {
    out = s.substr(0, 1);
    i = 1;
    return true;
  }
  while (i < s.size() && s[i] == '/') ++i;
  if (i >= s.size()) return false;
  const std::size_t start = i;
  while (i < s.size() && s[i] != '/') ++i;
  out = s.substr(start, i - start);
  return true;
}

// The path's components joined by single separators: one key for each way of writing it.
std::string normal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::string_view c;
  while (next_component(s, i, c)) {
    // No separator is added after the root, so "/a//b/" becomes "/a/b". Dot components are kept as
    // they are.
    if (!out.empty() && out != "/") out += '/';
    out += c;
  }
  return out;
}

// Whether `root`'s components begin `path`'s.
bool within(std::string_view path, std::string_view root) {
  // Comparing whole names keeps "/data2" out of "/data", which a plain prefix test would let in.
  // An empty root contains every path.
  std::size_t i = 0, j = 0;
  std::string_view a, b;
  while (next_component(root, j, b)) {
    if (!next_component(path, i, a) || a != b) return false;
  }
  return true;
}

// Which entries of each manifest of `folders` (in key order) count: an empty list for
// "all of them". Where one machine's roots nest, each of its paths counts once: the first
// entry met with a hash, else the first met.
std::vector<std::vector<char>> counted(const Gathering::Folders& folders) {
  std::vector<const Manifest*> all;
  std::vector<const std::string*> owner;
  all.reserve(folders.size());
  for (const auto& [key, m] : folders) {
    all.push_back(&m);
    owner.push_back(&key.machine);
  }
  std::vector<std::vector<char>> keep(all.size());
  // Each pass handles one machine's run of folders. This relies on the map's order putting the
  // folders of a machine side by side.
  for (std::size_t first = 0; first < all.size();) {
    std::size_t end = first;
    while (end < all.size() && *owner[end] == *owner[first]) ++end;
    std::vector<std::size_t> nested;
    for (std::size_t a = first; a < end; ++a)
      for (std::size_t b = first; b < end; ++b)
        if (a != b && (within(all[a]->root.native(), all[b]->root.native()) ||
                       within(all[b]->root.native(), all[a]->root.native()))) {
          nested.push_back(a);
          break;
        }
    if (!nested.empty()) {
      std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> chosen;
      for (std::size_t m : nested) {
        const auto& entries = all[m]->entries;
        keep[m].assign(entries.size(), 0);
        for (std::size_t e = 0; e < entries.size(); ++e) {
          // The first entry met for a path holds the place. A later one takes it only if it has a
          // hash and the holder has none, so a third entry with a hash changes nothing.
          auto [at, fresh] = chosen.try_emplace(normal(entries[e].path.native()), m, e);
          const auto& [cm, ce] = at->second;
          if (!fresh && entries[e].hash && !all[cm]->entries[ce].hash) at->second = {m, e};
        }
      }
      for (const auto& [path, at] : chosen) keep[at.first][at.second] = 1;
    }
    first = end;
  }
  return keep;
}

// A nested manifest without entries also has an empty list, which is harmless because there is no
// entry to ask about.
bool counts(const std::vector<char>& keep, std::size_t e) { return keep.empty() || keep[e] != 0; }

}  // namespace

// A path sorts directly before what lies beneath it, so "a/b" comes before "a-b", although byte
// order would put them the other way round. "a//b" and "a/b" compare equal.
int compare_paths(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  std::string_view x, y;
  for (;;) {
    const bool more_a = next_component(a, i, x);
    const bool more_b = next_component(b, j, y);
    if (!more_a || !more_b) return more_a ? 1 : (more_b ? -1 : 0);
    if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
}

// The machine must be compared first: the grouping by machine and the lookup of a machine's first
// folder both depend on it.
bool FolderLess::operator()(const Folder& a, const Folder& b) const {
  if (const int c = a.machine.compare(b.machine); c != 0) return c < 0;
  return compare_paths(a.root.native(), b.root.native()) < 0;
}

Instance placeholder(std::string_view name) {
  return Instance{std::string(name), std::string(kPromised) + std::string(name)};
}

void Gathering::expect(const Instance& machine) {
  // The placeholder goes once a machine of that name is known; otherwise it would be awaited
  // beside the real one.
  if (auto promised = expected_.find(std::string(kPromised) + machine.name);
      promised != expected_.end())
    expected_.erase(promised);
  expected_.insert_or_assign(machine.id, machine);
}

void Gathering::promise(std::string_view name) {
  Instance p = placeholder(name);
  std::string key = p.id;
  expected_.insert_or_assign(std::move(key), std::move(p));
}

void Gathering::listed(Manifest listing) {
  expect(listing.machine);
  // The key is built before the listing is moved into the map. A second listing of the same folder
  // replaces the first.
  Folder key{listing.machine.id, listing.root};
  listed_.insert_or_assign(std::move(key), std::move(listing));
}

bool Gathering::has_listed(std::string_view machine) const {
  // An empty root sorts before any other, so the search lands on the machine's first folder if it
  // has one.
  const auto it = listed_.lower_bound(Folder{std::string(machine), {}});
  return it != listed_.end() && it->first.machine == machine;
}

std::vector<std::reference_wrapper<const Instance>> Gathering::awaiting() const {
  // The references point into the expected machines and last only until that entry is erased.
  std::vector<std::reference_wrapper<const Instance>> out;
  for (const auto& [id, machine] : expected_)
    if (!has_listed(id)) out.emplace_back(machine);
  return out;
}

std::optional<Gathering::Lengths> Gathering::hashing() const {
  // No value means that a listing is still due; an empty set means that nothing needs hashing.
  for (const auto& [id, machine] : expected_)
    if (!has_listed(id)) return std::nullopt;
  const auto keep = counted(listed_);
  std::vector<std::uint64_t> sizes;
  std::size_t m = 0;
  for (const auto& [key, listing] : listed_) {
    for (std::size_t e = 0; e < listing.entries.size(); ++e)
      if (counts(keep[m], e)) sizes.push_back(listing.entries[e].size);
    ++m;
  }
  std::sort(sizes.begin(), sizes.end());
  Lengths out;
  std::vector<std::uint64_t> large;  // distinct, ascending
  for (std::size_t i = 0; i < sizes.size();) {
    std::size_t j = i;
    while (j < sizes.size() && sizes[j] == sizes[i]) ++j;
    // Sizes 0, 0, 5, 5 and 9 give only 5: empty files are passed over, and a length held by one
    // file has no equal.
    if (j - i >= 2 && sizes[i] != 0) out.insert(out.end(), sizes[i]);
    if (sizes[i] >= kNearFrom) large.push_back(sizes[i]);
    i = j;
  }
  // Large lengths within an eighth of the greater one are both added: 800 and 900 qualify (100 <=
  // 112), 800 and 1000 do not (200 > 125). Looking at neighbours is enough, since two lengths that
  // close are also that close to whatever lies between them.
  for (std::size_t k = 1; k < large.size(); ++k) {
    const std::uint64_t a = large[k - 1], b = large[k];
    if (b - a <= b / 8) {
      out.insert(a);
      out.insert(b);
    }
  }
  return out;
}

std::optional<Gathering::Lengths> Gathering::hashing_for(std::string_view machine) {
  auto lengths = hashing();
  // The answer is remembered so that the contributions can tell whether this machine has fallen
  // behind. Nothing is recorded while listings are due.
  if (lengths) told_.insert_or_assign(std::string(machine), *lengths);
  return lengths;
}

void Gathering::was_told(std::string_view machine, Lengths lengths) {
  told_.insert_or_assign(std::string(machine), std::move(lengths));
}

Collapsed Gathering::surveyed(Manifest survey) {
  expect(survey.machine);
  Folder key{survey.machine.id, survey.root};
  // A survey stands in for a listing that never came, but does not replace one that did.
  if (listed_.find(key) == listed_.end()) listed_.emplace(key, survey);
  surveyed_.insert_or_assign(std::move(key), std::move(survey));

  // Recounted over all the surveys each time, because a new root may nest with an earlier one and
  // change which entries count.
  const auto keep = counted(surveyed_);
  std::vector<Manifest> folded;
  folded.reserve(surveyed_.size());
  std::size_t m = 0;
  for (const auto& [k, manifest] : surveyed_) {
    if (keep[m].empty()) {
      folded.push_back(manifest);
    } else {
      Manifest once{manifest.machine, manifest.root, {}};
      for (std::size_t e = 0; e < manifest.entries.size(); ++e)
        if (keep[m][e]) once.entries.push_back(manifest.entries[e]);
      folded.push_back(std::move(once));
    }
    ++m;
  }
  corpus_ = Corpus::of(folded);
  return corpus_.collapsed();
}

void Gathering::stop_waiting(std::string_view machine) {
  // Only the expectation is dropped. Folders already listed or surveyed stay and still count.
  if (auto it = expected_.find(machine); it != expected_.end()) expected_.erase(it);
}

std::vector<Contribution> Gathering::contributions() const {
  const auto now = hashing();
  const auto keep = counted(surveyed_);
  std::vector<Contribution> rows;
  std::size_t m = 0;
  for (const auto& [key, survey] : surveyed_) {
    // One row per machine: its folders are adjacent in the map, so comparing with the last row is
    // enough.
    if (rows.empty() || rows.back().machine.id != key.machine) {
      Contribution row;
      row.machine = survey.machine;
      if (now) {
        const auto told = told_.find(key.machine);
        // A machine is behind if a length needed now was not in what it was last told: told 5 and
        // 9, it is behind once 7 is added, but not when 9 drops out.
        row.behind = told == told_.end() || !std::includes(told->second.begin(), told->second.end(),
                                                           now->begin(), now->end());
      }
      // The expected entry holds the latest description of the machine; the survey's own serves
      // when waiting was stopped.
      if (auto known = expected_.find(key.machine); known != expected_.end())
        row.machine = known->second;
      rows.push_back(std::move(row));
    }
    Contribution& row = rows.back();
    row.roots.push_back(support::lossy_text(survey.root));
    for (std::size_t e = 0; e < survey.entries.size(); ++e) {
      // An entry counted under another root is left out of the totals, though this root is still
      // named in the row.
      if (!counts(keep[m], e)) continue;
      ++row.files;
      row.bytes += survey.entries[e].size;
      if (survey.entries[e].hash) ++row.hashed;
    }
    ++m;
  }
  return rows;
}

}  // namespace parimonde::network::gather
