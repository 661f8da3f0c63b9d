#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "apps/desktop/gathering/serving.hpp"
#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/importing/content_hash.hpp"
#include "comparators/answers.hpp"
#include "ingest/vetted.hpp"
#include "store/candidates.hpp"
#include "support/base64.hpp"

namespace parimonde::desktop::hosting {

namespace {

constexpr std::string_view kEndsEarly = "the file ends before that piece does";

// Exactly `length` bytes of the ordinary file at `path` from `at` on.
support::IoResult<std::vector<std::uint8_t>> read_range(const std::filesystem::path& path,
                                                        std::uint64_t at, std::uint32_t length) {
  ingest::OpenFile file = TRY(ingest::open_ordinary(path));
  if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(support::IoError::invalid_input(kEndsEarly));
  TRY(file.seek(static_cast<std::int64_t>(at), SEEK_SET));
  std::vector<std::uint8_t> bytes(length);
  const std::size_t got = TRY(file.read_full(std::as_writable_bytes(std::span(bytes))));
  if (got < length) return std::unexpected(support::IoError::invalid_input(kEndsEarly));
  return bytes;
}

}  // namespace

std::optional<Chunked> ChunkLists::find(std::string_view hash) {
  const auto it =
      std::find_if(lists_.begin(), lists_.end(), [&](const auto& kept) { return kept.first == hash; });
  if (it == lists_.end()) return std::nullopt;
  auto kept = std::move(*it);
  lists_.erase(it);
  lists_.push_back(std::move(kept));
  return lists_.back().second;
}

void ChunkLists::keep(std::string hash, Chunked chunked) {
  std::erase_if(lists_, [&](const auto& kept) { return kept.first == hash; });
  if (lists_.size() >= kChunkListsKept) lists_.pop_front();
  lists_.emplace_back(std::move(hash), std::move(chunked));
}

std::vector<std::string> ChunkLists::hashes() const {
  std::vector<std::string> out;
  out.reserve(lists_.size());
  for (const auto& kept : lists_) out.push_back(kept.first);
  return out;
}

Locked<std::optional<std::filesystem::path>> Hosted::material(std::string_view lease_id,
                                                              std::string_view hash,
                                                              const std::optional<Asker>& asker) {
  auto store = TRY(lock_store());
  const auto lease = TRY(held(lease_id, asker));
  if (!lease) return std::nullopt;
  store::Candidates candidates(*store);
  for (const std::string* side : {&lease->left, &lease->right}) {
    const auto candidate = candidates.get_candidate(*side);
    if (!candidate) continue;
    for (const auto& item : candidate->media) {
      if (!comparators::fetchable(lease->slice, item.kind)) continue;
      const auto content = importing::content_hash(*store, item.path);
      if (content && *content == hash) return std::filesystem::path(item.path);
    }
  }
  return std::nullopt;
}

Locked<void> Hosted::note_pull(std::string_view lease, const std::optional<Asker>& asker,
                               PulledItem item) {
  auto desks = TRY(this->desks.lock());
  const auto it = desks->handed.find(lease);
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
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Candidate, ask.candidate}));
  for (const auto& item : candidate->media) {
    if (!comparators::fetchable(lease->slice, item.kind)) continue;
    std::error_code failed;
    const std::uint64_t size = std::filesystem::file_size(item.path, failed);
    if (failed) continue;
    auto content = importing::content_hash(*store, item.path);
    if (!content) continue;
    out.holdings.push_back(comparators::holding(item.path, size, std::move(*content), item.kind));
  }
  return Reply{std::move(out)};
}

Locked<Reply> Hosted::blob(const Ask::Blob& ask, const std::optional<Asker>& asker) {
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return refused(kNotPartOfThePair);
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  Reply reply{Reply::Blob{ask.hash, {}}};
  {
    // The file's bytes are held only while they are encoded, and by two answers at most.
    const gathering::Places::Place place = gathered_->whole_reads.take();
    const auto read = gathering::read_whole_up_to(*path, kLargestWhole);
    if (!read) return refused(std::string(kCannotReadFile) + read.error().message());
    if (!*read) return refused(kTooLargeWhole);
    std::string& text = std::get<Reply::Blob>(reply.kind).base64;
    text.reserve(support::base64::encoded_length((*read)->size()));
    support::base64::encode_into(text, **read);
  }
  return reply;
}

Locked<Reply> Hosted::pieces(const Ask::Pieces& ask, const std::optional<Asker>& asker) {
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return refused(kNotPartOfThePair);
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  {
    auto lists = TRY(chunk_lists.lock());
    if (auto kept = lists->find(ask.hash)) return Reply{Reply::Pieces{std::move(*kept)}};
  }
  // Cut without the lock: two asks for one new file may both cut it, the later kept.
  auto cut = cut_(*path);
  if (!cut) return refused(std::string(kCannotReadFile) + cut.error().message());
  {
    auto lists = TRY(chunk_lists.lock());
    lists->keep(ask.hash, *cut);
  }
  return Reply{Reply::Pieces{std::move(*cut)}};
}

Locked<Reply> Hosted::piece(const Ask::Piece& ask, const std::optional<Asker>& asker) {
  const auto path = TRY(material(ask.lease, ask.hash, asker));
  if (!path) return refused(kNotPartOfThePair);
  TRY(note_pull(ask.lease, asker, {PulledItem::Kind::Blob, ask.hash}));
  if (ask.length > kLongestPiece)
    return refused(fmt::format("{}{} bytes is longer than any chunk, so no piece is that size",
                               kCannotReadPart, ask.length));
  const auto bytes = read_range(*path, ask.at, ask.length);
  if (!bytes) return refused(std::string(kCannotReadPart) + bytes.error().message());
  return Reply{Reply::Piece{ask.hash, ask.at, support::base64::encode(*bytes)}};
}

}  // namespace parimonde::desktop::hosting
