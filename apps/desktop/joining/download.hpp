// A file of the pair in hand fetched to disk from the host in content-defined pieces, never
// whole: each piece checked against its own hash and written at its offset into a partial
// copy beside the target ("{target}.part", owner only), the offsets written kept in the
// joining state so that an interrupted download asks only for what is missing, and the file
// given its final name only once the whole copy hashes to the content key. Every failure is
// one sentence for the judge. Waits on the network and reads whole files: never on the
// window's thread; the caller holds the content's lock from `fetching` throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/joining/joining.hpp"
#include "comparators/serve.hpp"
#include "network/error.hpp"

namespace parimonde::desktop::joining {

using ingest::chunks::Chunked;
using ingest::chunks::Piece;

inline constexpr std::string_view kCouldNotStart = "The host could not start sending that file: ";
inline constexpr std::string_view kDescribedDifferently =
    "The host described that file differently from the pair it sent. It was not saved.";
inline constexpr std::string_view kCouldNotSave = "That file could not be saved on this computer: ";
inline constexpr std::string_view kArrivedIncomplete =
    "The file arrived incomplete. Press Open again to fetch the rest.";

// "The file stopped arriving part way ({why}). Press Open again to continue from where it
// stopped."
std::string stopped_arriving(std::string_view why);

// The distinct piece hashes every one of whose offsets is in `written`, ascending, each
// once; none for an absent set.
std::vector<std::string> settled(const std::vector<Piece>& pieces,
                                 const std::set<std::uint64_t>* written);
// How many distinct piece hashes `pieces` holds.
std::size_t unique_pieces(const std::vector<Piece>& pieces);

// The host's chunk list of content `hash`: its "pieces" reply, its refusal as a refusal,
// anything else "expected what the blob is made of, got …".
network::Result<Chunked> pieces_of(const Join& join, const std::string& lease,
                                   const std::string& hash);

// Writes one verified piece at its offset.
using OnPiece = std::function<void(std::uint64_t at, std::string_view bytes)>;
// Asks for every piece of `chunked` whose hash is not in `have`, in file order and one at a
// time, checks each (its offset, length and hash) and hands it to `on_piece`; stops at the
// first failure. The bytes received.
network::Result<std::uint64_t> fetch_in_pieces(const Join& join, const std::string& lease,
                                               const std::string& hash, const Chunked& chunked,
                                               const std::vector<std::string>& have,
                                               const OnPiece& on_piece);

// Succeeds only when `target` holds the whole content of `holding`.
Result<void> fetch_to_disk(Joining& joining, const Join& join,
                           const comparators::serve::Holding& holding, const std::string& lease,
                           const std::filesystem::path& target, std::uint64_t session);

}  // namespace parimonde::desktop::joining
