// The ledger of one decision's corpus: what every machine taking part said its folders
// hold, the file lengths each must read in full, and the union grouping files by content.
// A machine contributes a folder twice: a listing (paths, lengths, kinds) and then a
// survey (the same with a content hash on every entry whose length was asked for). No
// machine is told lengths while one the ledger expects has not listed anything: a length
// that looks unique may be shared with a machine that has not spoken yet.
//
// A plain value with no lock and no input or output; nothing fails. The owner holds it
// behind its own lock and calls one operation at a time.
//
// Roots and paths are compared component by component, so a trailing or doubled
// separator names the same folder. A machine's folders may nest (/a, then /a/b): a file
// then counts once per machine and path, in the lengths to hash, in the union and in the
// machine's contribution.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/scanning/corpus_union.hpp"
#include "ingest/scanning/manifest.hpp"

namespace parimonde::network::gather {

using ingest::manifest::Collapsed;
using ingest::manifest::Corpus;
using ingest::manifest::Instance;
using ingest::manifest::Manifest;

// Component by component, each as bytes; empty components (a doubled or trailing
// separator) are not components. /a/b comes before /a-b.
int compare_paths(std::string_view a, std::string_view b);
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_paths(a.native(), b.native()) < 0;
  }
};

// One folder of one machine: the key of listings and surveys.
struct Folder {
  std::string machine;
  std::filesystem::path root;
};
struct FolderLess {
  bool operator()(const Folder& a, const Folder& b) const;
};

// A machine expected by name before anybody has heard from it.
inline constexpr std::string_view kPromised = "promised:";
Instance placeholder(std::string_view name);

// What one machine contributed, as the corpus view shows it.
struct Contribution {
  Instance machine;                // under the name the ledger knows it by now
  std::vector<std::string> roots;  // as text, bad UTF-8 replaced; component order
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t hashed = 0;
  // It surveyed before the latest lengths to hash, so duplicates with it are not yet found.
  bool behind = false;
  bool operator==(const Contribution&) const = default;
};

class Gathering {
 public:
  using Machines = std::map<std::string, Instance, std::less<>>;
  using Folders = std::map<Folder, Manifest, FolderLess>;
  using Lengths = std::set<std::uint64_t>;

  // Drops the placeholder of the machine's name, then keeps the machine under its id
  // (a new name replaces the old).
  void expect(const Instance& machine);
  // The placeholder of `name`, replacing one of that name; used exactly as given.
  void promise(std::string_view name);
  // A first pass; replaces an earlier listing of the same folder.
  void listed(Manifest listing);
  // The expected machines that have listed nothing, in id order.
  std::vector<std::reference_wrapper<const Instance>> awaiting() const;
  // The lengths to hash: every length met twice or more (0 never), and neighbouring large
  // lengths close together; nothing while a machine is awaited.
  std::optional<Lengths> hashing() const;
  // As hashing(); a set is also recorded as what `machine` was last told.
  std::optional<Lengths> hashing_for(std::string_view machine);
  // Records `lengths` as what `machine` was last told, where another ledger (a host's)
  // told it.
  void was_told(std::string_view machine, Lengths lengths);
  // A second pass (counting as a listing when there was none); rebuilds the union and
  // answers its totals.
  Collapsed surveyed(Manifest survey);
  // Stops waiting for the machine; whatever it contributed stays.
  void stop_waiting(std::string_view machine);

  // One row per machine that surveyed, in id order.
  std::vector<Contribution> contributions() const;

  const Machines& expected() const { return expected_; }
  const Folders& listings() const { return listed_; }
  const Folders& surveys() const { return surveyed_; }
  const std::map<std::string, Lengths, std::less<>>& told() const { return told_; }
  const Corpus& corpus() const { return corpus_; }

 private:
  bool has_listed(std::string_view machine) const;

  Machines expected_;
  Folders listed_;
  Folders surveyed_;
  std::map<std::string, Lengths, std::less<>> told_;
  Corpus corpus_;
};

// Large lengths lie close together from 4 MiB on: neighbours a < b with b - a <= b / 8.
inline constexpr std::uint64_t kNearFrom = 4'194'304;

}  // namespace parimonde::network::gather
