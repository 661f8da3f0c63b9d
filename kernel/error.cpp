/*
 * Builds the kernel's refusals and turns them into text. Each factory pairs a kind with an
 * identifier moved into the variant, and the text methods later read both back: the kind picks the
 * wording, and a visit supplies the identifier whichever type is held.
 */
#include "kernel/error.hpp"

#include <fmt/format.h>

namespace parimonde::kernel {

// The private constructor does not check that kind and identifier type agree, so the pairing rests
// on these factories: the two candidate kinds take a CandidateId, the other three an EventId.
KernelError KernelError::unknown_candidate(CandidateId id) {
  return KernelError(Kind::UnknownCandidate, std::move(id));
}
KernelError KernelError::duplicate_candidate(CandidateId id) {
  return KernelError(Kind::DuplicateCandidate, std::move(id));
}
KernelError KernelError::self_comparison(EventId id) {
  return KernelError(Kind::SelfComparison, std::move(id));
}
KernelError KernelError::preferred_not_in_pair(EventId id) {
  return KernelError(Kind::PreferredNotInPair, std::move(id));
}
KernelError KernelError::inferred_source_on_direct_event(EventId id) {
  return KernelError(Kind::InferredSourceOnDirectEvent, std::move(id));
}

// The lambda's explicit reference return type matters: plain deduction would yield a copy, and
// this function would return a dangling reference.
const std::string& KernelError::id_text() const {
  return std::visit([](const auto& id) -> const std::string& { return id.text(); }, id_);
}

std::string_view variant_name(KernelError::Kind kind) {
  switch (kind) {
    case KernelError::Kind::UnknownCandidate:
      return "UnknownCandidate";
    case KernelError::Kind::DuplicateCandidate:
      return "DuplicateCandidate";
    case KernelError::Kind::SelfComparison:
      return "SelfComparison";
    case KernelError::Kind::PreferredNotInPair:
      return "PreferredNotInPair";
    case KernelError::Kind::InferredSourceOnDirectEvent:
      return "InferredSourceOnDirectEvent";
  }
  // Reached only for a value outside the enumerators, since every one returns above; a new kind
  // needs a case here and in message().
  return "";
}

std::string KernelError::message() const {
  const std::string& id = id_text();
  switch (kind_) {
    case Kind::UnknownCandidate:
      return fmt::format("candidate {} is not part of this decision", id);
    case Kind::DuplicateCandidate:
      return fmt::format("candidate {} appears more than once", id);
    case Kind::SelfComparison:
      return fmt::format("event {} compares a candidate with itself", id);
    case Kind::PreferredNotInPair:
      return fmt::format("event {} prefers a candidate outside the compared pair", id);
    case Kind::InferredSourceOnDirectEvent:
      return fmt::format(
          "event {} claims INFERRED provenance; inferred relations are derived, not recorded", id);
  }
  return {};
}

std::string KernelError::debug() const {
  const std::string inner = std::visit([](const auto& id) { return id.debug(); }, id_);
  return fmt::format("{}({})", variant_name(kind_), inner);
}

// The inner text goes in unchanged, so the four spaces indent only its first line.
std::string KernelError::debug_pretty() const {
  const std::string inner = std::visit([](const auto& id) { return id.debug(); }, id_);
  return fmt::format("{}(\n    {},\n)", variant_name(kind_), inner);
}

}  // namespace parimonde::kernel
