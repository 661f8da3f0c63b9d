// What answering judges reads of a decision under the caller's hold of the store, and the
// sentences of the host's refusals (each one line for the judge's user: lower case, no
// full stop).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comparators/serve.hpp"
#include "kernel/graph.hpp"
#include "network/host/poisoned.hpp"
#include "network/host/served.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::hosting {

inline constexpr std::string_view kNotOffering = "this host is not offering that decision";
// A judge naming this host's own machine would be taken for it by the corpus gate.
inline constexpr std::string_view kNotThisMachine = "a judge cannot join as this host's own machine";
inline constexpr std::string_view kNoLongerOffering =
    "this host is no longer offering that decision";
inline constexpr std::string_view kCannotRead = "this host could not read that decision";
inline constexpr std::string_view kJoinFirst = "join first, and with the senses you mean to use";
inline constexpr std::string_view kNothingInformative =
    "nothing informative on this evidence that you are not already holding";
inline constexpr std::string_view kNoSuchLease = "no such lease";
inline constexpr std::string_view kHalfAPair =
    "name a candidate, or both sides of a comparison — not neither, and not half a pair";
inline constexpr std::string_view kNoSurvey = "this desk does not answer for a content survey";
inline constexpr std::string_view kNotOfThePair = "that candidate is not one of the pair you were given";
inline constexpr std::string_view kNoLongerHeld = "this host no longer holds that candidate";
inline constexpr std::string_view kNotPartOfThePair =
    "that content is not part of the pair you were given";
inline constexpr std::string_view kTooLargeWhole =
    "that file is too large to send whole; ask for it in pieces";
inline constexpr std::string_view kCannotReadFile = "this host could not read that file: ";
inline constexpr std::string_view kCannotReadPart = "this host could not read that part of the file: ";
inline constexpr std::string_view kAnotherDecision = "that comparison belongs to another decision";

// The refusal reply.
comparators::serve::Reply refused(std::string_view sentence);
// What a judge is told when the host finds one of its locks poisoned.
std::string broken(const network::host::PoisonedLock& lock);

// The decision's question: its stored criterion, or `offered_name` when none is set, with
// the stored version; none for a decision that is not there or cannot be read.
std::optional<network::host::Question> asking(store::Store& store, std::string_view decision,
                                              std::string_view offered_name);

// The graph of one evidence layer of the decision: its active candidates with the events
// judged with exactly those senses; a layer nobody judged yet gets the active candidates
// without events. A kernel refusal is the store's kernel error.
store::Result<kernel::PreferenceGraph> layer_graph(store::Store& store, std::string_view decision,
                                                   std::string_view layer);

}  // namespace parimonde::desktop::hosting
