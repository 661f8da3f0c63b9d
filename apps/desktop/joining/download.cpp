/*
 * Fetches a file into a partial copy and turns it into the finished one, picking up what an
 * earlier try left. fetch_to_disk drives the work: it gets the chunk list, compares it with the
 * holding, uses settled() to find the hashes it need not ask for, and writes each checked piece
 * through a callback. Tries share their written offsets through `joining.pieces`, keyed by content
 * hash. Those offsets are stored before a fetch failure is reported and dropped once the final
 * check has run.
 */
#include "apps/desktop/joining/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <map>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>

#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/descriptor.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "ingest/scanning/digest.hpp"
#include "ingest/vetted.hpp"
#include "network/host/runtime.hpp"
#include "network/join/checks.hpp"
#include "network/join/join.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::joining {

namespace fs = std::filesystem;
using comparators::serve::Ask;
using comparators::serve::Reply;
using network::NetworkError;

namespace {

std::string hex_of(std::string_view bytes) {
  return support::sha256_hex(std::span<const unsigned char>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Within the host's own cut, so a chunk list cannot make this judge hold more than one
// such piece in memory.
bool matches(const Chunked& chunked, const comparators::serve::Holding& holding) {
  std::uint64_t sum = 0;
  for (const Piece& p : chunked.pieces) {
    if (p.length > ingest::chunks::kLargestPiece) return false;
    // Tested by subtraction, because the addition could wrap round and turn a huge total into a
    // matching one.
    if (sum > UINT64_MAX - p.length) return false;
    sum += p.length;
  }
  return sum == holding.size && chunked.whole == holding.hash && chunked.size == holding.size;
}

JoiningError said(std::string sentence) { return JoiningError::said(std::move(sentence)); }

support::IoResult<void> write_at(int fd, std::uint64_t at, std::string_view bytes) {
  while (!bytes.empty()) {
    // pwrite may take fewer bytes than given: if 4 of 10 bytes at offset 100 are written, the next
    // round writes the other 6 at 104.
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(support::IoError::last());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

support::IoResult<void> flushed(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return std::unexpected(support::IoError::last());
  return {};
}

// The finished copy under its final name when it hashes to `hash`; else it is removed.
Result<void> finish(const fs::path& part, const fs::path& target, const std::string& hash) {
  std::optional<std::string> found;
  if (auto file = ingest::open_ordinary(part))
    if (auto hashed = ingest::hash_of(*file)) found = std::move(*hashed);
  // `found` stays empty when the copy could not be opened or hashed. That also differs from
  // `hash`, so such a copy is removed too.
  if (found != hash) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(said(std::string(kArrivedIncomplete)));
  }
  // The partial copy sits beside the target, so the rename stays in one directory and replaces an
  // existing target in one step.
  if (::rename(part.c_str(), target.c_str()) != 0)
    return std::unexpected(JoiningError(support::IoError::last()));
  return {};
}

// finish() reads the whole file: a job of the blocking pool, never this task's own thread.
Result<void> finish_on_pool(fs::path part, fs::path target, std::string hash) {
  std::future<Result<void>> job = boost::asio::post(
      network::host::Runtime::get().blocking(),
      std::packaged_task<Result<void>()>(
          [part = std::move(part), target = std::move(target), hash = std::move(hash)] {
            return finish(part, target, hash);
          }));
  try {
    // Blocks until the job ends. An exception thrown in finish() is kept by the future and
    // rethrown here, where it becomes an ordinary error.
    return job.get();
  } catch (const std::exception& e) {
    return std::unexpected(said(std::string("the job that checks the file failed: ") + e.what()));
  }
}

}  // namespace

std::string stopped_arriving(std::string_view why) {
  return "The file stopped arriving part way (" + std::string(why) +
         "). Press Open again to continue from where it stopped.";
}

std::vector<std::string> settled(const std::vector<Piece>& pieces,
                                 const std::set<std::uint64_t>* written) {
  if (!written) return {};
  // A hash that occurs twice counts as done only when both places are written. For pieces a, b, a
  // of lengths 4, 6, 4 the offsets are 0, 4, 10; with {0, 4} written, just b is settled. The map's
  // order makes the result ascending.
  std::map<std::string_view, bool> all_written;
  std::uint64_t at = 0;
  for (const Piece& p : pieces) {
    const bool here = written->contains(at);
    auto [it, fresh] = all_written.try_emplace(p.hash, here);
    if (!fresh) it->second = it->second && here;
    at += p.length;
  }
  std::vector<std::string> out;
  for (const auto& [hash, done] : all_written)
    if (done) out.emplace_back(hash);
  return out;
}

std::size_t unique_pieces(const std::vector<Piece>& pieces) {
  std::vector<std::string_view> hashes;
  hashes.reserve(pieces.size());
  for (const Piece& p : pieces) hashes.push_back(p.hash);
  // std::unique drops only equal neighbours, hence the sort; a, b, a counts as 2.
  std::sort(hashes.begin(), hashes.end());
  return static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

network::Result<Chunked> pieces_of(const Join& join, const std::string& lease,
                                   const std::string& hash) {
  Reply reply = TRY(on_network(join.ask(Ask{Ask::Pieces{lease, hash}})));
  if (auto* pieces = std::get_if<Reply::Pieces>(&reply.kind)) return std::move(pieces->chunked);
  if (const auto* refused = std::get_if<Reply::Refused>(&reply.kind))
    return std::unexpected(NetworkError::refused(refused->because));
  return std::unexpected(
      NetworkError::unexpected("expected what the blob is made of, got " + shown(reply)));
}

network::Result<std::uint64_t> fetch_in_pieces(const Join& join, const std::string& lease,
                                               const std::string& hash, const Chunked& chunked,
                                               const std::vector<std::string>& have,
                                               const OnPiece& on_piece) {
  std::uint64_t received = 0;
  for (const auto& wanted : chunked.wanted(have)) {
    Reply reply =
        TRY(on_network(join.ask(Ask{Ask::Piece{lease, hash, wanted.offset, wanted.length}})));
    auto* piece = std::get_if<Reply::Piece>(&reply.kind);
    if (!piece) {
      if (const auto* refused = std::get_if<Reply::Refused>(&reply.kind))
        return std::unexpected(NetworkError::refused(refused->because));
      return std::unexpected(NetworkError::unexpected("expected a piece, got " + shown(reply)));
    }
    const std::string bytes = TRY(network::join::decode(std::move(piece->base64)));
    if (piece->at != wanted.offset)
      return std::unexpected(NetworkError::unexpected(
          "asked for the piece at " + std::to_string(wanted.offset) + " and was sent the one at " +
          std::to_string(piece->at)));
    // Checked before on_piece runs, so bytes that fail are neither written nor counted.
    if (bytes.size() != wanted.length || hex_of(bytes) != wanted.hash)
      return std::unexpected(NetworkError::unexpected(
          "the piece at " + std::to_string(wanted.offset) + " is not " + wanted.hash));
    received += bytes.size();
    on_piece(wanted.offset, bytes);
  }
  return received;
}

Result<void> fetch_to_disk(Joining& joining, const Join& join,
                           const comparators::serve::Holding& holding, const std::string& lease,
                           const fs::path& target, std::uint64_t session) {
  const fs::path part = target.string() + ".part";
  auto listed = pieces_of(join, lease, holding.hash);
  if (!listed) return std::unexpected(said(std::string(kCouldNotStart) + listed.error().message()));
  const Chunked chunked = std::move(*listed);
  if (!matches(chunked, holding)) return std::unexpected(said(std::string(kDescribedDifferently)));

  std::optional<std::set<std::uint64_t>> kept;
  struct stat st {};
  // Recorded offsets count only while the partial copy exists. If it is gone, `kept` stays empty
  // and the whole file is asked for again.
  if (::stat(part.c_str(), &st) == 0) {
    auto pieces = TRY(joining.pieces.lock());
    if (auto it = pieces->find(holding.hash); it != pieces->end()) kept = it->second;
  }
  const std::vector<std::string> have = settled(chunked.pieces, kept ? &*kept : nullptr);

  // Owner only, and never through a link someone left at the name.
  const Descriptor file(
      ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (file.fd() < 0) return std::unexpected(JoiningError(support::IoError::last()));
  // The mode given to open applies only to a file it creates, so an existing copy gets it here.
  // Setting the full size keeps the bytes already in range and lets pieces land at any offset.
  if (::fchmod(file.fd(), S_IRUSR | S_IWUSR) != 0 ||
      ::ftruncate(file.fd(), static_cast<off_t>(holding.size)) != 0)
    return std::unexpected(JoiningError(support::IoError::last()));

  // Starts from the earlier offsets, because this set replaces the stored one and must pass the
  // completeness test below.
  std::set<std::uint64_t> written = kept.value_or(std::set<std::uint64_t>{});
  std::optional<support::IoError> write_failure;
  const auto fetched = fetch_in_pieces(
      join, lease, holding.hash, chunked, have, [&](std::uint64_t at, std::string_view bytes) {
        // The callback cannot stop the fetch, so after a failed write later pieces are dropped and
        // not recorded.
        if (write_failure) return;
        if (auto wrote = write_at(file.fd(), at, bytes); !wrote) {
          write_failure = wrote.error();
        } else {
          written.insert(at);
        }
      });
  // The result is looked at later, so that the offsets are stored first and a save or network
  // failure is reported ahead of it.
  const auto flush = flushed(file.fd());

  {
    auto pieces = TRY(joining.pieces.lock());
    // Done after a failed fetch too, which lets the next try ask for less. If the session changed
    // during the fetch, the set is not stored.
    if (joining.session.load() == session) pieces->insert_or_assign(holding.hash, written);
  }
  if (write_failure)
    return std::unexpected(said(std::string(kCouldNotSave) + write_failure->message()));
  if (!fetched) return std::unexpected(said(stopped_arriving(fetched.error().message())));
  if (!flush) return std::unexpected(JoiningError(flush.error()));
  // With pieces a, b, a, having both places of a but not b gives 1 against 2. The stored offsets
  // stay for the next try.
  if (settled(chunked.pieces, &written).size() != unique_pieces(chunked.pieces))
    return std::unexpected(said(std::string(kArrivedIncomplete)));

  const Result<void> finished = finish_on_pool(part, target, holding.hash);
  // Erased whatever the result: after a rename or a removal there is no partial copy left for the
  // offsets to describe.
  TRY(joining.pieces.lock())->erase(holding.hash);
  return finished;
}

}  // namespace parimonde::desktop::joining
