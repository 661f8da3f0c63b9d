#include "kernel/condensation.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <initializer_list>
#include <limits>

#include "kernel/bit_count.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::kernel {

namespace {

constexpr Index kNone = std::numeric_limits<Index>::max();

// Below this many related components a second thread costs more than it saves.
constexpr std::size_t kRelatedAThread = 1024;

Index find_root(std::vector<Index>& parent, Index x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

std::vector<Index> contract_ties(std::size_t n, std::span<const IndexPair> ties) {
  std::vector<Index> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<Index>(i);
  for (const auto& [i, j] : ties) {
    const Index ri = find_root(parent, i);
    const Index rj = find_root(parent, j);
    if (ri != rj) parent[std::max(ri, rj)] = std::min(ri, rj);
  }
  // Roots are the smallest members, so walking upwards meets each root first at itself.
  std::vector<Index> group_of_root(n, kNone);
  std::vector<Index> group(n);
  Index next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Index r = find_root(parent, static_cast<Index>(i));
    if (group_of_root[r] == kNone) group_of_root[r] = next++;
    group[i] = group_of_root[r];
  }
  return group;
}

namespace {

// Each node's successors side by side, ascending and without repeats: node v's are
// `targets[start[v]]` up to `targets[start[v + 1]]`. One allocation each, however many nodes.
struct Adjacency {
  std::vector<std::size_t> start;
  std::vector<Index> targets;

  std::span<const Index> of(std::size_t v) const {
    return std::span<const Index>(targets).subspan(start[v], start[v + 1] - start[v]);
  }
};

// From arcs (from, to) below n, in any order, repeats allowed.
Adjacency adjacency(std::size_t n, std::span<const IndexPair> arcs) {
  Adjacency a;
  a.start.assign(n + 1, 0);
  for (const auto& [from, to] : arcs) ++a.start[from + 1];
  for (std::size_t v = 0; v < n; ++v) a.start[v + 1] += a.start[v];
  a.targets.resize(arcs.size());
  std::vector<std::size_t> at(a.start.begin(), a.start.end() - 1);
  for (const auto& [from, to] : arcs) a.targets[at[from]++] = to;
  // Each row sorted and its repeats dropped, moved down over those dropped before it.
  std::size_t kept = 0;
  for (std::size_t v = 0; v < n; ++v) {
    Index* first = a.targets.data() + a.start[v];
    Index* last = a.targets.data() + a.start[v + 1];
    std::sort(first, last);
    last = std::unique(first, last);
    a.start[v] = kept;
    for (const Index* t = first; t != last; ++t) a.targets[kept++] = *t;
  }
  a.start[n] = kept;
  a.targets.resize(kept);
  return a;
}

// `successors(v)` gives v's successors ascending.
template <class Successors>
std::vector<Index> strongly_connected(std::size_t n, const Successors& successors) {
  std::vector<Index> visit(n, kNone);
  std::vector<Index> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<Index> component(n, kNone);
  std::vector<Index> stack;
  std::vector<std::pair<Index, std::size_t>> frames;  // node, position in its successors
  Index visits = 0;
  Index components = 0;

  auto enter = [&](Index v) {
    visit[v] = low[v] = visits++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.emplace_back(v, 0);
  };

  for (std::size_t start = 0; start < n; ++start) {
    if (visit[start] != kNone) continue;
    enter(static_cast<Index>(start));
    while (!frames.empty()) {
      auto& [v, p] = frames.back();
      const std::span<const Index> next = successors(v);
      if (p < next.size()) {
        const Index w = next[p++];
        if (visit[w] == kNone) {
          enter(w);  // invalidates v and p
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], visit[w]);
        }
        continue;
      }
      const Index done = v;
      frames.pop_back();
      if (!frames.empty()) {
        const Index u = frames.back().first;
        low[u] = std::min(low[u], low[done]);
      }
      if (low[done] == visit[done]) {
        // The node stack holds `done` whenever its frame was open: it cannot run dry here.
        Index w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component[w] = components;
        } while (w != done);
        ++components;
      }
    }
  }
  return component;
}

// Moves the components of `group_component` that take part in a relation ahead of the
// others, each part in its own order, which keeps every arc pointing to a smaller number;
// returns how many take part. `successors(g)` gives group g's successors.
template <class Successors>
std::size_t related_first(std::vector<Index>& group_component,
                          std::span<const std::size_t> group_size, const Successors& successors) {
  std::size_t count = 0;
  for (Index k : group_component) count = std::max<std::size_t>(count, k + std::size_t{1});
  std::vector<std::size_t> size(count, 0);
  std::vector<bool> takes_part(count, false);
  for (std::size_t g = 0; g < group_component.size(); ++g) {
    const Index k = group_component[g];
    size[k] += group_size[g];
    for (Index h : successors(static_cast<Index>(g))) {
      if (group_component[h] == k) continue;
      takes_part[k] = true;
      takes_part[group_component[h]] = true;
    }
  }
  std::vector<Index> renumbered(count);
  std::size_t related = 0;
  for (std::size_t k = 0; k < count; ++k) {
    takes_part[k] = takes_part[k] || size[k] > 1;
    if (takes_part[k]) renumbered[k] = static_cast<Index>(related++);
  }
  std::size_t alone = related;
  for (std::size_t k = 0; k < count; ++k)
    if (!takes_part[k]) renumbered[k] = static_cast<Index>(alone++);
  for (Index& k : group_component) k = renumbered[k];
  return related;
}

}  // namespace

std::vector<Index> component_numbers(std::span<const std::vector<Index>> successors,
                                     std::span<const std::size_t> group_size,
                                     std::size_t& related) {
  const auto of = [&](Index v) { return std::span<const Index>(successors[v]); };
  std::vector<Index> numbers = strongly_connected(successors.size(), of);
  related = related_first(numbers, group_size, of);
  return numbers;
}

std::vector<Index> tarjan_scc(std::size_t n, std::span<const std::vector<Index>> successors) {
  return strongly_connected(n, [&](Index v) { return std::span<const Index>(successors[v]); });
}

ComponentWeights::ComponentWeights(const std::vector<std::size_t>& component_size,
                                   std::size_t words_per_row)
    : size_(component_size), heavy_(words_per_row, 0) {
  for (std::size_t x = 0; x < size_.size(); ++x) {
    if (size_[x] > 1) {
      heavy_[x / 64] |= std::uint64_t{1} << (x % 64);
      any_heavy_ = true;
    }
  }
}

std::size_t ComponentWeights::candidates_in(const std::uint64_t* row) const {
  const std::size_t wpr = heavy_.size();
  std::size_t total = static_cast<std::size_t>(count_bits(row, wpr));
  if (!any_heavy_) return total;
  for (std::size_t k = 0; k < wpr; ++k) {
    for (std::uint64_t h = row[k] & heavy_[k]; h != 0; h &= h - 1)
      total += size_[k * 64 + static_cast<std::size_t>(std::countr_zero(h))] - 1;
  }
  return total;
}

Condensation condense(std::size_t n, std::span<const IndexPair> ties,
                      std::span<const IndexPair> edges,
                      std::vector<std::vector<Index>>* group_successors, std::size_t threads) {
  Condensation c;
  c.tie_group = contract_ties(n, ties);
  std::size_t groups = 0;
  for (Index g : c.tie_group) groups = std::max<std::size_t>(groups, g + std::size_t{1});

  std::vector<IndexPair> arcs;
  arcs.reserve(edges.size());
  for (const auto& [winner, loser] : edges) {
    const Index g = c.tie_group[winner];
    const Index h = c.tie_group[loser];
    if (g == h) {
      c.contradicted_groups.insert(g);
    } else {
      arcs.emplace_back(g, h);
    }
  }
  const Adjacency successors = adjacency(groups, arcs);
  if (group_successors != nullptr) {
    group_successors->resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
      const std::span<const Index> of = successors.of(g);
      (*group_successors)[g].assign(of.begin(), of.end());
    }
  }

  const auto successors_of = [&](Index v) { return successors.of(v); };
  c.group_component = strongly_connected(groups, successors_of);
  std::vector<std::size_t> group_size(groups, 0);
  for (Index g : c.tie_group) ++group_size[g];
  const std::size_t related = related_first(c.group_component, group_size, successors_of);
  const std::vector<Index>& group_component = c.group_component;
  std::size_t count = 0;
  for (Index k : group_component) count = std::max<std::size_t>(count, k + std::size_t{1});

  c.component.resize(n);
  c.component_size.assign(count, 0);
  for (std::size_t i = 0; i < n; ++i) {
    c.component[i] = group_component[c.tie_group[i]];
    ++c.component_size[c.component[i]];
  }
  c.members.resize(count);
  for (std::size_t k = 0; k < count; ++k) c.members[k].reserve(c.component_size[k]);
  for (std::size_t i = 0; i < n; ++i) c.members[c.component[i]].push_back(static_cast<Index>(i));
  c.groups_in_component.assign(count, 0);
  for (Index k : group_component) ++c.groups_in_component[k];
  c.component_conflicted.assign(count, false);
  for (std::size_t k = 0; k < count; ++k) c.component_conflicted[k] = c.groups_in_component[k] >= 2;
  for (Index g : c.contradicted_groups) c.component_conflicted[group_component[g]] = true;

  // Reachability. Every successor of a component has a smaller number and is closed
  // before it; taking the successors from the largest down lets a successor already
  // covered by an earlier one be passed over, its row being part of that one's.
  arcs.clear();
  for (std::size_t g = 0; g < groups; ++g) {
    for (Index h : successors.of(g)) {
      if (group_component[g] != group_component[h])
        arcs.emplace_back(group_component[g], group_component[h]);
    }
  }
  // Every arc joins two related components, which come first.
  const Adjacency direct = adjacency(related, arcs);
  Reachability& r = c.reachability;
  r.components = count;
  r.related = related;
  if (threads == 0) threads = support::threads_for(related / kRelatedAThread);
  c.above_count.assign(count, 0);
  c.below_count.assign(count, 0);
  r.at_least = BitMatrix::unset(related);
  r.at_most = BitMatrix::unset(related);
  r.incomparable = BitMatrix::unset(related);
  const std::size_t wpr = r.at_least.words_per_row();
  // Words are cleared in shares of 2 MiB (one large page each, in a block of its own) taken
  // by whichever thread is free: a fresh block's pages are first touched, and so cleared by
  // the system, on every thread at once.
  constexpr std::size_t kCleared = std::size_t{1} << 18;
  const std::size_t words = related * wpr;
  const std::size_t shares = (words + kCleared - 1) / kCleared;
  const auto clear = [&](std::atomic<std::size_t>& next, std::initializer_list<BitMatrix*> ms) {
    for (std::size_t k; (k = next.fetch_add(1)) < ms.size() * shares;) {
      std::uint64_t* at = ms.begin()[k / shares]->row_words(0);
      const std::size_t from = k % shares * kCleared;
      std::fill(at + from, at + std::min(words, from + kCleared), std::uint64_t{0});
    }
  };
  std::atomic<std::size_t> next_share{0};
  support::side_by_side(threads, [&](std::size_t) { clear(next_share, {&r.at_least}); });
  // The closure runs on one thread: threads sharing out the columns cannot tell which
  // successors to pass over, and ORing them all costs more than one thread passing over
  // most. A row's bits lie at or before its own column, so only those words are ORed.
  // Meanwhile the other threads clear the other two matrices.
  next_share = 0;
  support::side_by_side(threads, [&](std::size_t slot) {
    if (slot == 0) {
      for (std::size_t x = 0; x < related; ++x) {
        std::uint64_t* row = r.at_least.row_words(x);
        row[x / 64] |= std::uint64_t{1} << (x % 64);
        const std::span<const Index> d = direct.of(x);
        for (auto y = d.rbegin(); y != d.rend(); ++y) {
          if ((row[*y / 64] >> (*y % 64) & 1) != 0) continue;
          const std::uint64_t* below = r.at_least.row_words(*y);
          for (std::size_t k = 0, last = *y / 64; k <= last; ++k) row[k] |= below[k];
        }
      }
    }
    clear(next_share, {&r.at_most, &r.incomparable});
  });
  const ComponentWeights weights(c.component_size, wpr);
  r.at_least.transpose_into(r.at_most, threads, [&](std::size_t from, std::size_t to) {
    BitMatrix::neither_rows(r.at_least, r.at_most, r.incomparable, from, to);
    for (std::size_t x = from; x < to; ++x) {
      c.below_count[x] = weights.candidates_in(r.at_least.row(x).data()) - c.component_size[x];
      c.above_count[x] = weights.candidates_in(r.at_most.row(x).data()) - c.component_size[x];
    }
  });
  return c;
}

std::vector<std::vector<Index>> at_or_above_lists(const Reachability& reach) {
  const std::size_t related = reach.related;
  const std::size_t wpr = reach.at_least.words_per_row();
  // Bits past the last column must stay clear of the complement.
  const std::uint64_t last =
      related % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (related % 64)) - 1;
  std::vector<std::vector<Index>> lists(reach.components);
  std::vector<std::uint64_t> up(wpr);
  for (std::size_t x = 0; x < related; ++x) {
    const std::uint64_t* low = reach.at_least.row(x).data();
    const std::uint64_t* aside = reach.incomparable.row(x).data();
    for (std::size_t k = 0; k < wpr; ++k) up[k] = ~(low[k] | aside[k]);
    if (wpr != 0) up[wpr - 1] &= last;
    auto& list = lists[x];
    list.resize(static_cast<std::size_t>(count_bits(up.data(), wpr)) + 1);
    Index* out = list.data();
    *out++ = static_cast<Index>(x);
    for (std::size_t k = 0; k < wpr; ++k)
      for (std::uint64_t w = up[k]; w != 0; w &= w - 1)
        *out++ = static_cast<Index>(k * 64 + static_cast<std::size_t>(std::countr_zero(w)));
  }
  for (std::size_t x = related; x < reach.components; ++x) lists[x] = {static_cast<Index>(x)};
  return lists;
}

}  // namespace parimonde::kernel
