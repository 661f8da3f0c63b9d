// The workspace's side of the host server: every admitted judge's ask answered from the
// workspace, one informative pair at a time per evidence layer, the pair's evidence and
// files, and each verdict recorded through the command log with the judge's attribution.
//
// `Hosted` is built once, when hosting first starts, and lives as long as the process.
// Its state is `Desks` behind the lock "desks" and `ChunkLists` behind "chunk lists";
// the workspace is the program's one store behind its lock ("store"). When "store" and
// "desks" are both held, "store" is taken first; "chunk lists" is never held with another
// lock; no file is read whole or chunked under any of them (only cached content hashes are
// looked up under "store"). Finding one of the
// three poisoned is an internal failure that names it: `reply` answers it as an error,
// `answer` (the server's road, which must answer every ask) as a refusal naming the lock.
//
// A pair handed to a judge is known to it only by its handed lease id, "L-" and 32
// lower-case hexadecimal digits; `Handed` maps it back to the desk's own lease.
//
// `next` and `judge` take their layer's graph from what the store's connection keeps
// (apps/desktop/hosting/kept.hpp): the decision's history is read again only after
// another writer, and a verdict recorded here extends its layer instead.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "comparators/desk.hpp"
#include "comparators/serve.hpp"
#include "ingest/scanning/chunks.hpp"
#include "network/host/poisoned.hpp"
#include "network/host/served.hpp"
#include "support/io_error.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::hosting {

using comparators::Lease;
using comparators::serve::Ask;
using comparators::serve::Reply;
using ingest::chunks::Chunked;
using network::host::Asker;
using network::host::Locked;
using network::host::Named;
using network::host::PoisonedLock;
using gathering::ByText;

// A file is sent whole only up to this many bytes (136 MiB); a larger one goes in pieces.
inline constexpr std::uint64_t kLargestWhole = 142'606'336;
// The longest piece of a file served (256 KiB), the longest a chunk list holds.
inline constexpr std::uint32_t kLongestPiece = ingest::chunks::kLargestPiece;
// The most chunk lists kept; the least recently asked goes first.
inline constexpr std::size_t kChunkListsKept = 16;
// The most distinct judges one decision seats at its desks.
inline constexpr std::size_t kJudgesPerDecision = 256;

// What a judge fetched under one lease: candidates' evidence and files by content hash.
struct Pulled {
  std::set<std::string, std::less<>> candidates;
  std::set<std::string, std::less<>> blobs;

  // {"blob_count","blobs","candidates"}, both lists ascending; none when nothing was
  // fetched.
  std::optional<support::json::Value> summary() const;
};

// The host's record of one pair handed to a judge.
struct Handed {
  std::string decision;
  std::string layer;       // of the desk that issued it
  std::string desk_lease;  // the id the desk itself gave it
  Lease lease;             // as sent to the judge, under the handed id
  Pulled pulled;
};

// A judge as it joined a decision, with the machine it named.
struct Seat {
  comparators::Judge judge;
  std::optional<ingest::manifest::Instance> machine;
};

struct Desks {
  ByText<std::string> offered;  // decision id to the name it is offered under
  std::map<std::pair<std::string, std::string>, comparators::Desk> desks;  // by (decision, layer)
  ByText<Handed> handed;  // by handed lease id
  // Decision to judge id. Kept for the life of the process: a decision offered again finds
  // its judges at their desks again.
  ByText<ByText<Seat>> judges;
};

// The chunk lists of files recently asked for in pieces, oldest first.
class ChunkLists {
 public:
  // A copy of the list kept for `hash`, which becomes the most recently asked; none when
  // there is none.
  std::optional<Chunked> find(std::string_view hash);
  // Keeps the list as the most recent, in place of one for the same hash; the oldest goes
  // when kChunkListsKept are kept already.
  void keep(std::string hash, Chunked chunked);
  // The hashes kept, oldest first.
  std::vector<std::string> hashes() const;

 private:
  std::deque<std::pair<std::string, Chunked>> lists_;
};

// A candidate id or a content hash, as noted under a lease.
struct PulledItem {
  enum class Kind { Candidate, Blob };
  Kind kind;
  std::string_view value;
};

class Hosted final : public network::host::Hosting {
 public:
  // How a file is cut into its chunk list.
  using Cut = std::function<support::IoResult<Chunked>(const std::filesystem::path&)>;

  Hosted(std::shared_ptr<GuardedStore> store, std::shared_ptr<gathering::Gathered> gathered,
         Cut cut = ingest::chunks::chunk);

  // The decisions on offer, in decision id order, each with its active candidates (0 when
  // they cannot be counted); none on a broken lock.
  std::vector<network::Offer> offered() override;
  // The criterion and its version of a decision on offer: its stored criterion, or its
  // offered name when none is set; none when it is not on offer or cannot be read.
  std::optional<network::host::Question> question(std::string_view decision) override;
  // `reply`, with a broken lock answered as a refusal naming it.
  Reply answer(Ask ask, std::optional<Asker> asker) override;
  // `answer`, but a blob's file is read only as its answer is written.
  network::host::Answered answer_streamed(Ask ask, std::optional<Asker> asker) override;
  // This installation's machine id, which no judge may join under; set before serving.
  void own_machine(std::string id) { own_machine_ = std::move(id); }
  // The secrets of the decisions this installation joined elsewhere, by decision id.
  std::vector<std::pair<std::string, network::pairing::PeerSecret>> joined_secrets() override;

  // One ask answered: the corpus gathering's answer when it takes it, else this host's,
  // a refusal included; an error only for a lock found poisoned.
  Locked<Reply> reply(Ask ask, const std::optional<Asker>& asker);

  // Puts the decision on offer under `name` (a new name replaces the old), registers its
  // known judges at their desks again, and has the corpus gathering expect their machines
  // again unless the host's user went ahead without them.
  Locked<void> offer(std::string_view decision, std::string_view name);
  // Takes back every pair handed to `judge` at `decision`, at its desk too: a lease never
  // outlives its judge's admission. Answers how many were taken back.
  Locked<std::size_t> release_leases(std::string_view judge, std::string_view decision);

  // A copy of the handed lease when it is the asker's, at the asker's decision.
  Locked<std::optional<Lease>> held(std::string_view lease, const std::optional<Asker>& asker);
  // The file behind a content hash among the media of the asker's leased pair that the
  // lease's senses let it fetch.
  Locked<std::optional<std::filesystem::path>> material(std::string_view lease,
                                                        std::string_view hash,
                                                        const std::optional<Asker>& asker);
  // Notes what the asker fetched under its lease; nothing when the lease is not its own.
  Locked<void> note_pull(std::string_view lease, const std::optional<Asker>& asker,
                         PulledItem item);

  Named<Desks> desks{"desks"};
  Named<ChunkLists> chunk_lists{"chunk lists"};

 private:
  using Store = support::Guarded<store::Store>::Lock;
  Locked<Store> lock_store();

  Locked<Reply> join(Ask::Join ask, const std::optional<Asker>& asker);
  std::string own_machine_;
  Locked<Reply> next(const Ask::Next& ask);
  Locked<Reply> give_up(const Ask::GiveUp& ask, const std::optional<Asker>& asker);
  Locked<Reply> standing(const Ask::Standing& ask);
  Locked<Reply> annotations(const Ask::Annotations& ask);
  Locked<Reply> evidence(const Ask::Evidence& ask, const std::optional<Asker>& asker);
  Locked<Reply> blob(const Ask::Blob& ask, const std::optional<Asker>& asker);
  Locked<network::host::Answered> blob_streamed(const Ask::Blob& ask,
                                                const std::optional<Asker>& asker);
  Locked<Reply> pieces(const Ask::Pieces& ask, const std::optional<Asker>& asker);
  Locked<Reply> piece(const Ask::Piece& ask, const std::optional<Asker>& asker);
  Locked<Reply> judge(const Ask::Judge& ask, const std::optional<Asker>& asker);

  Locked<std::optional<network::host::Question>> asked(std::string_view decision);
  // The content hashes of `paths`, in their order (none for a file that cannot be read, and
  // for those after the first that is `wanted`). Cached ones are looked up in the store
  // `held`, which is then released: the others are read whole without it and their hashes
  // kept under it again afterwards.
  Locked<std::vector<std::optional<std::string>>> hashes_of(
      Store held, std::span<const std::filesystem::path> paths,
      std::optional<std::string_view> wanted);

  const std::shared_ptr<GuardedStore> store_;
  const std::shared_ptr<gathering::Gathered> gathered_;
  const Cut cut_;
};

// Whether the handed lease is the asker's at `decision`: the judge ids compared in time
// that does not depend on where they differ, the decisions byte for byte.
bool holds(const Handed& handed, const std::optional<Asker>& asker, std::string_view decision);

// Every handed lease of `judge` at `decision` taken out of `desks.handed` and back from
// its desk, in handed id order; how many.
std::size_t take_back(Desks& desks, std::string_view judge, std::string_view decision);

}  // namespace parimonde::desktop::hosting
