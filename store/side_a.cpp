#include "store/side_a.hpp"

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "store/model/judgement_provenance.hpp"

namespace parimonde::store {

namespace {

// Enough for several decisions of 10,000 answers; past it the memo starts afresh rather
// than grow without end.
constexpr std::size_t kMostRemembered = 100'000;

struct Memo {
  std::mutex mutex;
  std::unordered_map<std::string, std::optional<kernel::CandidateId>> side_a;
};

Memo& memo() {
  static Memo m;
  return m;
}

}  // namespace

std::optional<kernel::CandidateId> side_a_of(std::string payload) {
  Memo& m = memo();
  {
    const std::lock_guard lock(m.mutex);
    if (auto it = m.side_a.find(payload); it != m.side_a.end()) return it->second;
  }
  // Parsed outside the lock: two threads meeting the same new text both parse it and
  // agree on the answer.
  std::optional<kernel::CandidateId> side;
  if (auto provenance = model::parse_judgement_provenance(payload))
    side = std::move(provenance->position_a);
  const std::lock_guard lock(m.mutex);
  if (m.side_a.size() >= kMostRemembered) m.side_a.clear();
  m.side_a.emplace(std::move(payload), side);
  return side;
}

}  // namespace parimonde::store
