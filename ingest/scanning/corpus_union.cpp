/*
 * Groups manifest entries by content hash and answers questions from the groups. Corpus::of puts
 * each entry in a blob or, without a hash, in the unshared list; collapsed and who_has then only
 * read those containers.
 */
#include "ingest/scanning/corpus_union.hpp"

#include <algorithm>
#include <tuple>

namespace parimonde::ingest::manifest {

Corpus Corpus::of(std::span<const Manifest> manifests) {
  Corpus out;
  for (const Manifest& m : manifests) {
    out.machines.insert(m.machine.id);
    for (const Entry& e : m.entries) {
      Seen seen{m.machine, e.path, e.size, e.kind};
      if (!e.hash) {
        out.unshared.push_back(std::move(seen));
        continue;
      }
      auto [at, fresh] = out.blobs.try_emplace(*e.hash);
      // Only a new hash fills in the blob, so a later entry with another size or kind leaves these
      // as they are.
      if (fresh) at->second = Blob{*e.hash, {}, e.size, e.kind};
      at->second.seen.push_back(std::move(seen));
    }
  }
  return out;
}

Collapsed Corpus::collapsed() const {
  Collapsed out;
  out.machines = machines.size();
  out.files = unshared.size();
  out.distinct = unshared.size() + blobs.size();
  for (const auto& [hash, blob] : blobs) {
    const std::uint64_t n = blob.seen.size();
    out.files += n;
    // Keeps the unsigned subtraction from wrapping on an empty blob. Three sightings of 10 bytes
    // add 2 duplicates and 20 bytes saved.
    const std::uint64_t extra = n > 0 ? n - 1 : 0;
    out.duplicates += extra;
    out.bytes_saved += extra * blob.size;
  }
  return out;
}

std::vector<Instance> Corpus::who_has(std::string_view hash) const {
  const auto blob = blobs.find(hash);
  if (blob == blobs.end()) return {};
  std::map<std::string_view, const Instance*> last;  // by id
  for (const Seen& s : blob->second.seen) last[s.machine.id] = &s.machine;
  std::vector<Instance> out;
  out.reserve(last.size());
  for (const auto& [id, instance] : last) out.push_back(*instance);
  std::sort(out.begin(), out.end(), [](const Instance& a, const Instance& b) {
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  return out;
}

}  // namespace parimonde::ingest::manifest
