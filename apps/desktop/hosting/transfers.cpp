/*
 * Answers a lease holder's asks for a candidate's evidence and for the files of the leased pair,
 * whole, as a chunk list or in pieces. Each ask for a file first goes through `material`, which
 * turns a hash into a path only if a file the lease's senses may fetch has that hash, then through
 * `note_pull`, and only then is the file read for the answer. The store's lock is handed on to
 * `hashes_of`, which lets it go before it reads whole files. A lock that fails travels up through
 * `TRY`, while a file that cannot be read becomes a refusal.
 */
#include <fcntl.h>

#include <cstdio>
#include <stdexcept>
#include <limits>

#include <fmt/format.h>

#include "apps/desktop/gathering/serving.hpp"
#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/importing/content_hash.hpp"
#include "comparators/answers.hpp"
#include "ingest/vetted.hpp"
#include "store/caches.hpp"
#include "store/candidates.hpp"
#include "support/base64.hpp"

namespace parimonde::desktop::hosting {

namespace {

constexpr std::string_view kEndsEarly = "the file ends before that piece does";

// Exactly `length` bytes of the ordinary file at `path` from `at` on.
support::IoResult<std::vector<std::uint8_t>> read_range(const std::filesystem::path& path,
                                                        std::uint64_t at, std::uint32_t length) {
  ingest::OpenFile file = TRY(ingest::open_ordinary(path));
  // The seek takes a signed offset, so a larger value would turn negative in the cast: 2^64 - 1
  // would become -1. No file reaches that far, so the answer is the same as for any piece past the
  // end.
  if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(support::IoError::invalid_input(kEndsEarly));
  TRY(file.seek(static_cast<std::int64_t>(at), SEEK_SET));
  // The whole length is allocated before anything is read, so the caller must have bounded it, as
  // `piece` does.
  std::vector<std::uint8_t> bytes(length);
  const std::size_t got = TRY(file.read_full(std::as_writable_bytes(std::span(bytes))));
  // A seek beyond the end does not fail by itself; the short count shows it. For a file of 100
  // bytes, 11 bytes from 90 on yield only 10 and are refused.
  if (got < length) return std::unexpected(support::IoError::invalid_input(kEndsEarly));
  return bytes;
}

// A blob's file read in order while its answer is written.
class FileContent final : public network::host::Content {
 public:
  // The advice is a hint, so its result is not looked at, and a length of 0 means up to the end of
  // the file. It has to use `file_`, since `file` has been moved from by then.
  FileContent(ingest::OpenFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {
    // Read front to back once: the kernel may read ahead as far as it likes.
    ::posix_fadvise(file_.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  std::uint64_t size() const override { return size_; }
  // Fills all of `out` or throws, as there is no result to carry an error. Each call goes on where
  // the last one stopped, so the parts must be asked for in order. A file that shrank after its
  // size was taken ends up here as a throw.
  void read(std::span<std::uint8_t> out) override {
    const auto got = file_.read_full(std::as_writable_bytes(out));
    if (!got) throw std::runtime_error(got.error().message());
    if (*got < out.size()) throw std::runtime_error(std::string(kEndsEarly));
  }

 private:
  ingest::OpenFile file_;
  std::uint64_t size_;
};

}  // namespace

// Finding a list also moves it to the back, which keeps the least recently asked one at the front
// for `keep` to drop. The caller gets a copy and may move from it.
std::optional<Chunked> ChunkLists::find(std::string_view hash) {
  const auto it =
      std::find_if(lists_.begin(), lists_.end(), [&](const auto& kept) { return kept.first == hash; });
  if (it == lists_.end()) return std::nullopt;
  auto kept = std::move(*it);
  lists_.erase(it);
  lists_.push_back(std::move(kept));
  return lists_.back().second;
}

// The entry with the same hash goes first, so that a hash is never listed twice and a replacement
// in a full list drops nothing else: 16 become 15, and the new one makes 16 again.
void ChunkLists::keep(std::string hash, Chunked chunked) {
  std::erase_if(lists_, [&](const auto& kept) { return kept.first == hash; });
  if (lists_.size() >= kChunkListsKept) lists_.pop_front();
  lists_.emplace_back(std::move(hash), std::move(chunked));
}

// Ordered from the least to the most recently asked or kept; looking does not change that order.
std::vector<std::string> ChunkLists::hashes() const {
  std::vector<std::string> out;
  out.reserve(lists_.size());
  for (const auto& kept : lists_) out.push_back(kept.first);
  return out;
}

// Takes over the caller's hold of the store. The result matches `paths` index by index, with none
// for a file that could not be fingerprinted or read. When `wanted` is given the search stops at
// the first match, so other entries may be empty without any failure.
Locked<std::vector<std::optional<std::string>>> Hosted::hashes_of(
    Store held, std::span<const std::filesystem::path> paths,
    std::optional<std::string_view> wanted) {
  std::vector<std::optional<std::string>> hashes(paths.size());
  std::vector<std::optional<importing::Fingerprinted>> found;
  found.reserve(paths.size());
  // The cache is tried for all paths before any file is read. If the first file is not cached and
  // the second is cached as `wanted`, the second is returned and the first is never read.
  for (const auto& path : paths) {
    found.push_back(importing::cached_content_hash(*held, path));
    if (wanted && found.back() && found.back()->cached == *wanted) {
      hashes[found.size() - 1] = std::move(found.back()->cached);
      return hashes;
    }
  }
  { const Store released = std::move(held); }
  // Files whose hash is not cached are read whole, with the store free for others.
  std::vector<std::pair<std::string, std::string>> fresh;  // fingerprint, hash
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) continue;
    if (found[i]->cached) {
      hashes[i] = std::move(found[i]->cached);
    } else if (auto hash = importing::hash_file(paths[i])) {
      fresh.emplace_back(std::move(found[i]->fingerprint), *hash);
      hashes[i] = std::move(*hash);
    }
    // This comes after the hash went into `fresh`, so the match that ends the search is remembered
    // too.
    if (wanted && hashes[i] == *wanted) break;
  }
  // The store is locked again only when there is something new to keep. A hash that cannot be
  // written is still returned and merely has to be computed again another time.
  if (!fresh.empty()) {
    auto store = TRY(lock_store());
    store::Caches caches(*store);
    for (const auto& [fingerprint, hash] : fresh)
      (void)caches.remember_content_hash(fingerprint, hash);
  }
  return hashes;
}

// None covers both a lease the asker does not hold and a hash no fetchable file of the pair has,
// so the callers refuse both alike.
Locked<std::optional<std::filesystem::path>> Hosted::material(std::string_view lease_id,
                                                              std::string_view hash,
                                                              const std::optional<Asker>& asker) {
  auto store = TRY(lock_store());
  const auto lease = TRY(held(lease_id, asker));
  if (!lease) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  store::Candidates candidates(*store);
  for (const std::string* side : {&lease->left, &lease->right}) {
    // A side that is no longer in the store is passed over; the other side's files can still
    // match.
    const auto candidate = candidates.get_candidate(*side);
    if (!candidate) continue;
    for (const auto& item : candidate->media)
      if (comparators::fetchable(lease->slice, item.kind)) paths.emplace_back(item.path);
  }
  // `store` is given away here, so neither it nor `candidates` may be used afterwards. The paths
  // are copies and stay valid.
  const auto hashes = TRY(hashes_of(std::move(store), paths, hash));
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (hashes[i] == hash) return paths[i];
  return std::nullopt;
}

Locked<void> Hosted::note_pull(std::string_view lease, const std::optional<Asker>& asker,
                               PulledItem item) {
  auto desks = TRY(this->desks.lock());
  const auto it = desks->handed.find(lease);
  // The lease is looked up again because it may have been settled by `judge` since it was checked.
  // Then nothing is noted, and that is no error. `asker` is tested before its decision is read.
  if (it == desks->handed.end() || !asker || !holds(it->second, asker, asker->decision)) return {};
  Pulled& pulled = it->second.pulled;
  (item.kind == PulledItem::Kind::Blob ? pulled.blobs : pulled.candidates)
      .emplace(std::string(item.value));
  return {};
}

Locked<Reply> Hosted::evidence(const Ask::Evidence& ask, const std::optional<Asker>& asker) {
  auto store = TRY(lock_store());
  const auto lease = TRY(held(ask.lease, asker));
  if (!lease) return refused(kNoSuchLease);
  if (ask.candidate != lease->left && ask.candidate != lease->right) return refused(kNotOfThePair);
  const auto candidate = store::Candidates(*store).get_candidate(ask.candidate);
  if (!candidate) return refused(kNoLongerHeld);
  Reply::Evidence out{ask.candidate, lease->slice,
                      comparators::evidence_body(*candidate, lease->slice), {}};
  // Noted before the files are hashed, so the candidate counts as pulled even if its holdings then
  // fail.
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Candidate, ask.candidate}));
  // The pointers lead into `candidate->media`, which lives to the end of the method. `items` and
  // `paths` grow together, so one index serves both, and the hashes too.
  std::vector<const store::MediaItem*> items;
  std::vector<std::filesystem::path> paths;
  for (const auto& item : candidate->media) {
    if (!comparators::fetchable(lease->slice, item.kind)) continue;
    items.push_back(&item);
    paths.emplace_back(item.path);
  }
  auto hashes = TRY(hashes_of(std::move(store), paths, std::nullopt));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::error_code failed;
    const std::uint64_t size = std::filesystem::file_size(paths[i], failed);
    // A file that has gone or could not be hashed is left out of the holdings, and the rest of the
    // evidence is still sent.
    if (failed || !hashes[i]) continue;
    out.holdings.push_back(
        comparators::holding(items[i]->path, size, std::move(*hashes[i]), items[i]->kind));
  }
  return Reply{std::move(out)};
}

Locked<Reply> Hosted::blob(const Ask::Blob& ask, const std::optional<Asker>& asker) {
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return refused(kNotPartOfThePair);
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  Reply reply{Reply::Blob{ask.hash, {}}};
  // Encoded as it is read, by two answers at most at once: the reply is its only copy.
  const gathering::Places::Place place = gathered_->whole_reads.take();
  const auto encoded =
      gathering::encode_whole_up_to(*path, kLargestWhole, std::get<Reply::Blob>(reply.kind).base64);
  // Two layers: no result means that reading failed, while a false one means that the file is over
  // the limit.
  if (!encoded) return refused(std::string(kCannotReadFile) + encoded.error().message());
  if (!*encoded) return refused(kTooLargeWhole);
  return reply;
}

// Refuses as `blob` does, with null content. Otherwise the reply carries the hash with empty text,
// and the open file comes beside it.
Locked<network::host::Answered> Hosted::blob_streamed(const Ask::Blob& ask,
                                                      const std::optional<Asker>& asker) {
  using network::host::Answered;
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return Answered{refused(kNotPartOfThePair), nullptr};
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  // The file is read while its answer goes out, so that neither its bytes nor its text are
  // ever whole here. Such answers need no place among the whole reads: the server writes
  // two large answers at most at once, and the others wait for theirs holding only the
  // open file, not a thread of the blocking pool.
  const auto cannot = [](const support::IoError& e) {
    return Answered{refused(std::string(kCannotReadFile) + e.message()), nullptr};
  };
  // Opening and measuring come before the answer starts, while a failure can still be told as a
  // refusal. The size is that of the opened file, so it belongs to the very file that will be
  // read.
  auto file = ingest::open_ordinary(*path);
  if (!file) return cannot(file.error());
  const auto status = file->status();
  if (!status) return cannot(status.error());
  const auto size = static_cast<std::uint64_t>(status->st_size);
  if (size > kLargestWhole) return Answered{refused(kTooLargeWhole), nullptr};
  return Answered{Reply{Reply::Blob{ask.hash, {}}},
                  std::make_unique<FileContent>(std::move(*file), size)};
}

network::host::Answered Hosted::answer_streamed(Ask ask, std::optional<Asker> asker) {
  const auto* blob = std::get_if<Ask::Blob>(&ask.kind);
  // `blob` points into `ask`, so `ask` is moved away only on this branch, where there is no blob.
  if (!blob) return {answer(std::move(ask), std::move(asker)), nullptr};
  auto answered = blob_streamed(*blob, asker);
  if (!answered) return {refused(broken(answered.error())), nullptr};
  return std::move(*answered);
}

Locked<Reply> Hosted::pieces(const Ask::Pieces& ask, const std::optional<Asker>& asker) {
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return refused(kNotPartOfThePair);
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  {
    // Lists are kept by content hash, so two paths with the same bytes share one. The block frees
    // the lock before the cut.
    auto lists = TRY(chunk_lists.lock());
    if (auto kept = lists->find(ask.hash)) return Reply{Reply::Pieces{std::move(*kept)}};
  }
  // Cut without the lock: two asks for one new file may both cut it, the later kept.
  auto cut = cut_(*path);
  if (!cut) return refused(std::string(kCannotReadFile) + cut.error().message());
  {
    auto lists = TRY(chunk_lists.lock());
    // The list is copied here because the reply below takes the original.
    lists->keep(ask.hash, *cut);
  }
  return Reply{Reply::Pieces{std::move(*cut)}};
}

Locked<Reply> Hosted::piece(const Ask::Piece& ask, const std::optional<Asker>& asker) {
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return refused(kNotPartOfThePair);
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  // Checked before `read_range` allocates its buffer, which therefore never exceeds
  // `kLongestPiece`.
  if (ask.length > kLongestPiece)
    return refused(fmt::format("{}{} bytes is longer than any chunk, so no piece is that size",
                               kCannotReadPart, ask.length));
  const auto bytes = read_range(*path, ask.at, ask.length);
  if (!bytes) return refused(std::string(kCannotReadPart) + bytes.error().message());
  return Reply{Reply::Piece{ask.hash, ask.at, support::base64::encode(*bytes)}};
}

}  // namespace parimonde::desktop::hosting
