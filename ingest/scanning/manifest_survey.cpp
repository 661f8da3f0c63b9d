/*
 * Adds content hashes to the entries of a manifest whose lengths were asked for. survey_plan deals
 * out their positions, each worker thread reads the shared manifest and gathers position and hash
 * pairs in a list of its own, and the lists are merged into a copy once all threads have ended. No
 * two threads write the same object, so there is no lock.
 */
#include "ingest/scanning/manifest_survey.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ingest/scanning/digest.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest::manifest {

namespace fs = std::filesystem;

namespace {

using Hashed = std::vector<std::pair<std::size_t, std::string>>;

std::optional<std::string> hash_entry(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  struct stat seen {};
  // The link itself is examined, not its target, the same kind of status a folder walk hands on as
  // `seen`.
  if (::lstat(path.c_str(), &seen) != 0) return std::nullopt;
  auto file = open_vetted(path, ingest::Seen::of(seen), canonical_root);
  if (!file) return std::nullopt;
  auto hash = hash_of(*file);
  if (!hash) return std::nullopt;
  return std::move(*hash);
}

// One worker's pairs; an abnormal end (memory ran out, say) leaves none.
void work(const Manifest& manifest, const std::vector<std::size_t>& positions,
          Hashed& out) noexcept {
  try {
    for (std::size_t at : positions) {
      if (auto hash = hash_entry(manifest.root, manifest.entries[at].path))
        out.emplace_back(at, std::move(*hash));
    }
  } catch (...) {
    out.clear();
  }
}

}  // namespace

std::vector<std::vector<std::size_t>> survey_plan(const Manifest& manifest,
                                                  const std::set<std::uint64_t>& lengths,
                                                  std::size_t threads) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < manifest.entries.size(); ++i)
    if (lengths.contains(manifest.entries[i].size)) positions.push_back(i);
  // Five matches on two threads give two workers, with matches 0, 2, 4 and 1, 3; no match still
  // gives one worker with an empty list.
  const std::size_t workers =
      std::min(std::max<std::size_t>(positions.size(), 1), std::max<std::size_t>(threads, 1));
  std::vector<std::vector<std::size_t>> plan(workers);
  for (std::size_t n = 0; n < positions.size(); ++n) plan[n % workers].push_back(positions[n]);
  return plan;
}

Manifest survey(const Manifest& manifest, const std::set<std::uint64_t>& lengths,
                std::size_t threads) {
  const auto plan = survey_plan(manifest, lengths, threads);
  // Sized before any thread starts and not resized, since each worker holds a reference to its
  // element.
  std::vector<Hashed> hashed(plan.size());
  {
    std::vector<std::jthread> workers;
    workers.reserve(plan.size());
    for (std::size_t k = 0; k < plan.size(); ++k) {
      try {
        workers.emplace_back(work, std::cref(manifest), std::cref(plan[k]), std::ref(hashed[k]));
      } catch (const std::system_error&) {
        // A worker the system would not start hashes nothing; its entries keep their hash.
      }
    }
  }  // every worker has ended here
  Manifest out = manifest;
  for (const Hashed& pairs : hashed)
    for (const auto& [at, hash] : pairs) out.entries[at].hash = hash;
  return out;
}

}  // namespace parimonde::ingest::manifest
