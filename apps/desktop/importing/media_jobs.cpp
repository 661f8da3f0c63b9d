/*
 * Brings candidates' media items in line with the file system, and separately finds and computes
 * missing content hashes. Marking changes the candidates in place and is shared among threads once
 * the list is large. Hashing takes two steps: unaddressed_media collects the uncached files from
 * the store, keyed by fingerprint, and address_media then reads those files without needing the
 * store, handing each hash back under the same fingerprint.
 */
#include "apps/desktop/importing/media_jobs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "ingest/path_names.hpp"
#include "ingest/scanning/digest.hpp"
#include "ingest/vetted.hpp"
#include "store/caches.hpp"
#include "store/candidates.hpp"
#include "support/side_by_side.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::importing {

namespace {

constexpr std::array<std::string_view, 19> kCameraRaw = {
    "nef", "nrw", "arw", "srf", "sr2", "cr2", "cr3", "crw", "dng", "raf",
    "orf", "pef", "rw2", "srw", "erf", "mrw", "3fr", "iiq", "x3f"};

}  // namespace

bool wants_preview(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  // extension() keeps the dot, so "IMG.NEF" gives ".NEF", which becomes "NEF" here and "nef"
  // below; the list holds lower-case names without dots.
  ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return std::ranges::find(kCameraRaw, ext) != kCameraRaw.end();
}

namespace {

void mark_missing(store::Candidate& candidate,
                  const std::optional<std::filesystem::path>& previews) {
  for (auto& item : candidate.media) {
    // This runs before `missing` is recomputed below, so it tests the flag the candidate came
    // with: a RAW file that has vanished since can still show its preview. When no preview exists
    // on disk, `preview` keeps whatever it held.
    if (previews && item.kind == store::model::MediaKind::Image && !item.missing && item.checksum &&
        wants_preview(item.path)) {
      const auto preview = *previews / "previews" / (*item.checksum + ".jpg");
      struct stat st {};
      if (::stat(preview.c_str(), &st) == 0) item.preview = support::lossy_text(preview);
    }
    struct stat st {};
    // A folder or a device at the path counts as missing too, and the size is then cleared rather
    // than left at its old value.
    const bool file = ::stat(item.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    item.missing = !file;
    item.size_bytes =
        file ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.st_size)) : std::nullopt;
  }
}

}  // namespace

void mark_missing_media(std::vector<store::Candidate>& candidates,
                        const std::optional<std::filesystem::path>& previews) {
  std::vector<store::Candidate*> each;
  each.reserve(candidates.size());
  for (store::Candidate& c : candidates) each.push_back(&c);
  mark_missing_media(std::span<store::Candidate* const>(each), previews);
}

void mark_missing_media(std::span<store::Candidate* const> candidates,
                        const std::optional<std::filesystem::path>& previews) {
  // Every view asks after every file again, so that one removed outside shows at once: at
  // ten thousand files, tens of milliseconds of path lookups, shared among a few threads.
  constexpr std::size_t kBlock = 512;
  std::size_t items = 0;
  for (const store::Candidate* candidate : candidates) items += candidate->media.size();
  // Rounded up, so 1,300 candidates make 3 blocks. Threads are used only from 1,024 media items
  // and 2 blocks on: 400 candidates with 5,000 files are one block and stay on the calling thread.
  const std::size_t blocks = (candidates.size() + kBlock - 1) / kBlock;
  if (items < 2 * kBlock || blocks < 2) {
    for (store::Candidate* candidate : candidates) mark_missing(*candidate, previews);
    return;
  }
  // Each worker claims its next block with fetch_add, so no block is handled twice and a slow one
  // delays only the worker that holds it. Blocks are disjoint index ranges, which lets workers
  // change candidates without a lock as long as the span does not list the same candidate twice.
  std::atomic<std::size_t> next{0};
  support::side_by_side(
      std::min({std::size_t{4}, support::usable_cores(), blocks}), [&](std::size_t) {
        for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
          const std::size_t end = std::min(candidates.size(), (b + 1) * kBlock);
          for (std::size_t k = b * kBlock; k < end; ++k) mark_missing(*candidates[k], previews);
        }
      });
}

std::map<std::string, std::filesystem::path> unaddressed_media(
    store::Store& store, std::span<const kernel::CandidateId> candidates) {
  store::Candidates whole(store);
  store::Caches caches(store);
  std::map<std::string, std::filesystem::path> out;
  for (const auto& id : candidates) {
    auto candidate = whole.get_candidate(id.view());
    if (!candidate) continue;
    for (const auto& item : candidate->media) {
      auto print = ingest::fingerprint(item.path);
      if (!print) continue;
      auto cached = caches.content_hash(*print);
      // Only a lookup that yields an actual hash skips the file; one that fails leaves it in the
      // list to be hashed.
      if (cached && *cached) continue;
      out.insert_or_assign(std::move(*print), item.path);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> address_media(
    const std::map<std::string, std::filesystem::path>& files) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [print, path] : files) {
    auto file = ingest::open_ordinary(path);
    if (!file) continue;
    auto hash = ingest::hash_of(*file);
    if (!hash) continue;
    out.emplace_back(print, std::move(*hash));
  }
  return out;
}

}  // namespace parimonde::desktop::importing
