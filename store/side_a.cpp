#include "store/side_a.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/model/judgement_provenance.hpp"

namespace parimonde::store {

namespace {

// Enough for the views of several decisions of 50,000 answers each, turn about, without
// parsing again; past either bound the memo starts afresh rather than grow without end.
constexpr std::size_t kMostRemembered = 500'000;
constexpr std::size_t kMostBytes = std::size_t{256} << 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

struct Entry {
  std::string_view text;  // in the memo's blocks
  std::optional<kernel::CandidateId> side_a;
};

// The texts lie back to back in the order they were met, so a walk that meets them in
// that order again reads memory in order.
struct Memo {
  std::mutex mutex;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* end = nullptr;   // the first free byte of the last block
  std::size_t room = 0;  // free bytes from there
  std::size_t bytes = 0;
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, std::size_t> index;

  // A copy of `text` in the blocks, after the last one kept.
  std::string_view keep(std::string_view text) {
    if (text.size() > room) {
      const std::size_t size = std::max(kBlockBytes, text.size());
      blocks.push_back(std::make_unique<char[]>(size));
      end = blocks.back().get();
      room = size;
    }
    char* at = end;
    std::copy(text.begin(), text.end(), at);
    end += text.size();
    room -= text.size();
    bytes += text.size();
    return {at, text.size()};
  }

  void clear() {
    index.clear();
    entries.clear();
    blocks.clear();
    end = nullptr;
    room = 0;
    bytes = 0;
  }
};

Memo& memo() {
  static Memo m;
  return m;
}

}  // namespace

SideAReader::SideAReader() : lock_(memo().mutex) {
  Memo& m = memo();
  if (m.entries.size() >= kMostRemembered || m.bytes >= kMostBytes) m.clear();
}

const kernel::CandidateId* SideAReader::side_a_of(std::string_view payload) {
  Memo& m = memo();
  std::size_t at = next_;
  if (at >= m.entries.size() || m.entries[at].text != payload) {
    if (auto it = m.index.find(payload); it != m.index.end()) {
      at = it->second;
    } else {
      // The one strict reader decides, the first time a text is met.
      std::optional<kernel::CandidateId> side;
      if (auto provenance = model::parse_judgement_provenance(payload))
        side = std::move(provenance->position_a);
      at = m.entries.size();
      m.entries.push_back({m.keep(payload), std::move(side)});
      m.index.emplace(m.entries.back().text, at);
    }
  }
  next_ = at + 1;
  // The next text is most likely compared on the next call, after the walk's own work
  // has pushed it out of the caches: ask for it now.
  if (next_ < m.entries.size()) {
    const std::string_view text = m.entries[next_].text;
    for (std::size_t k = 0; k < text.size(); k += 64) __builtin_prefetch(text.data() + k);
  }
  const auto& side = m.entries[at].side_a;
  return side ? &*side : nullptr;
}

}  // namespace parimonde::store
