// The host's end of the corpus exchange: an admitted judge's ask is offered here before
// the hosting side's own dispatch. The five corpus asks are answered here, refusals
// included; every other ask is handed back as it came.
//   "listing"  the folder's first pass: "hashing" or "wait"
//   "hashing"  which lengths the asking machine must hash now: "hashing" or "wait"
//   "surveyed" the folder's second pass: "gathered" with the union's totals
//   "who_has"  the machines holding a content, by name then id: "held"
//   "peer"     a content this machine surveyed for the decision: "blob"
// Runs on a worker of the host's blocking pool; every lock is held for map work only,
// never across a file read or hashing, and a poisoned one becomes a refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/desktop/gathering/gathered.hpp"
#include "comparators/serve.hpp"

namespace parimonde::desktop::gathering {

using comparators::serve::Ask;
using comparators::serve::Reply;

inline constexpr std::string_view kNotTheirs =
    "that is another computer's survey, and this connection is not theirs";
inline constexpr std::string_view kCannotReadCorpus =
    "this host cannot read its own corpus just now";
inline constexpr std::string_view kNotHeld = "this machine does not hold that content";
inline constexpr std::string_view kMovedOrChanged =
    "that file has moved or changed since it was surveyed";
// The most folders one machine contributes to one decision on this host.
inline constexpr std::size_t kFoldersPerMachine = 32;
// The longest content a "peer" answer sends whole (136 MiB).
inline constexpr std::uint64_t kLargestPeerAnswer = 142'606'336;

// A reply to send, or the ask back, untouched, for the caller to answer. `asker` is the
// id of the machine the judge's join named, when it named one.
std::variant<Reply, Ask> answer(Gathered& gathered, Ask ask,
                                const std::optional<std::string>& asker);

// None when the asker may record `manifest` for the decision, else the refusal to send:
// the manifest must be the asker's own, and a machine brings at most kFoldersPerMachine
// distinct folders (the same folder again always passes).
std::optional<Reply> may_contribute(Gathered& gathered, std::string_view decision,
                                    const ingest::manifest::Manifest& manifest,
                                    const std::optional<std::string>& asker);

// "hashing" with the lengths `machine` must hash now (recorded as told), or "wait" naming
// the machines the ledger still waits for.
Reply hashing_or_wait(Gathering& ledger, std::string_view machine);

// The refusal of a corpus that cannot be read (a poisoned lock).
Reply unavailable();

// This machine's own listed folders of the decision, hashed and surveyed once the ledger
// says which lengths to hash; taken out of the own listings first, so they are hashed
// once. Blocking file work: call it on a worker of the blocking pool.
void read_what_was_listed(Gathered& gathered, std::string_view decision);

// The threads a second pass hashes on: the processors available, or 4 when that is not
// known.
std::size_t hashing_threads();

// read_what_was_listed as a job of the blocking pool, for a caller that does not wait for
// it; the job holds the corpora. Where nobody shares ownership of `gathered` it runs now.
void read_what_was_listed_later(Gathered& gathered, std::string_view decision);

}  // namespace parimonde::desktop::gathering
