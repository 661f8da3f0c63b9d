// KernelError: the kernel's only failure, a refusal of its input.
//
// Five variants, each carrying the identifier it concerns. `message()` is the sentence
// shown to a person unchanged (lower case, no full stop); `debug()` is the variant name
// with the identifier's debug form, and `debug_pretty()` the multi-line layout of it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "kernel/ids.hpp"
#include "support/code.hpp"
#include "support/result.hpp"

namespace parimonde::kernel {

class KernelError {
 public:
  enum class Kind : std::uint8_t {
    UnknownCandidate,
    DuplicateCandidate,
    SelfComparison,
    PreferredNotInPair,
    InferredSourceOnDirectEvent,
  };

  static KernelError unknown_candidate(CandidateId id);
  static KernelError duplicate_candidate(CandidateId id);
  static KernelError self_comparison(EventId id);
  static KernelError preferred_not_in_pair(EventId id);
  static KernelError inferred_source_on_direct_event(EventId id);

  Kind kind() const { return kind_; }
  // The carried identifier's text, whichever type it is.
  const std::string& id_text() const;
  // The carried candidate (UnknownCandidate, DuplicateCandidate) or event (the other
  // three); nullptr when the variant carries the other type.
  const CandidateId* candidate() const { return std::get_if<CandidateId>(&id_); }
  const EventId* event() const { return std::get_if<EventId>(&id_); }

  // "candidate cand-1 is not part of this decision", ...
  std::string message() const;
  // UnknownCandidate(CandidateId("cand-1"))
  std::string debug() const;
  // UnknownCandidate(\n    CandidateId("cand-1"),\n)
  std::string debug_pretty() const;

  friend bool operator==(const KernelError&, const KernelError&) = default;

 private:
  KernelError(Kind kind, std::variant<CandidateId, EventId> id) : kind_(kind), id_(std::move(id)) {}
  Kind kind_;
  std::variant<CandidateId, EventId> id_;
};

std::string_view variant_name(KernelError::Kind kind);

// NotFound for an unknown candidate, InvalidArgument for the others.
inline support::Code code_of(const KernelError& e) {
  return e.kind() == KernelError::Kind::UnknownCandidate ? support::Code::NotFound
                                                         : support::Code::InvalidArgument;
}

template <class T>
using Result = support::Result<T, KernelError>;

}  // namespace parimonde::kernel

// The display form is the sentence.
template <>
struct fmt::formatter<parimonde::kernel::KernelError> : fmt::formatter<std::string_view> {
  auto format(const parimonde::kernel::KernelError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
