// Tie groups, strongly connected components and reachability between components.
//
// Tie groups are numbered in the order of their smallest member; components in the order
// `tarjan_scc` completes them, those taking part in some relation moved first, so a
// component only ever stands above components with smaller numbers. Reachability is held
// between those components in bit matrices, closed in one pass of whole-row ORs thanks to
// that numbering. Everything is a function of the indices alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "kernel/bitset.hpp"
#include "kernel/pairs.hpp"

namespace parimonde::kernel {

// The tie group of each of `n` candidates: a disjoint-set forest with path halving in
// which the smaller index is the root, groups numbered by ascending smallest member.
// Every index in `ties` must be below n.
std::vector<Index> contract_ties(std::size_t n, std::span<const IndexPair> ties);

// The component of each of `n` nodes; `successors[v]` lists v's successors ascending.
// Iterative: a long chain cannot exhaust the call stack.
std::vector<Index> tarjan_scc(std::size_t n, std::span<const std::vector<Index>> successors);

// Reachability between components. Most components of a large decision take part in no
// relation: one candidate, nothing above or below it, incomparable with every other
// component, all alike. Components are numbered so that the `related` ones (two
// candidates or more, or an arc to or from another component) come first, and the
// matrices hold rows and columns of those only; every question about the others is
// answered without storage.
struct Reachability {
  // (X, Y) when X stands above Y: at_least without its diagonal, read from it rather than
  // held as a matrix of its own, which would cost as much memory and building again.
  class Above {
   public:
    explicit Above(const BitMatrix* at_least) : at_least_(at_least) {}
    std::size_t size() const { return at_least_->size(); }
    bool test(std::size_t x, std::size_t y) const { return x != y && at_least_->test(x, y); }
    std::size_t count_row(std::size_t x) const { return at_least_->count_row(x) - 1; }
    template <class F>
    void for_each_in_row(std::size_t x, F&& f) const {
      at_least_->for_each_in_row(x, [&](std::size_t y) {
        if (y != x) f(y);
      });
    }
    friend bool operator==(const Above&, const Above&) { return true; }

   private:
    const BitMatrix* at_least_;
  };

  Reachability() = default;
  // Copies and moves leave `reach` reading their own at_least.
  Reachability(const Reachability& other)
      : components(other.components),
        related(other.related),
        at_least(other.at_least),
        at_most(other.at_most),
        incomparable(other.incomparable) {}
  Reachability(Reachability&& other) noexcept
      : components(other.components),
        related(other.related),
        at_least(std::move(other.at_least)),
        at_most(std::move(other.at_most)),
        incomparable(std::move(other.incomparable)) {}
  Reachability& operator=(const Reachability& other) {
    if (this != &other) *this = Reachability(other);
    return *this;
  }
  Reachability& operator=(Reachability&& other) noexcept {
    components = other.components;
    related = other.related;
    at_least = std::move(other.at_least);
    at_most = std::move(other.at_most);
    incomparable = std::move(other.incomparable);
    return *this;
  }

  std::size_t components = 0;
  std::size_t related = 0;
  BitMatrix at_least;      // (X, Y) when Y is X or below it
  BitMatrix at_most;       // its transpose: (X, Y) when Y is X or above it
  BitMatrix incomparable;  // X != Y and neither above the other
  Above reach{&at_least};

  // Whether x has rows in the matrices.
  bool holds(Index x) const { return x < related; }
  // x stands above y.
  bool above(Index x, Index y) const { return x < related && y < related && reach.test(x, y); }
  bool unordered(Index x, Index y) const {
    if (x == y) return false;
    return x >= related || y >= related || incomparable.test(x, y);
  }
  // Words of a row over every component, for incomparable_word.
  std::size_t words() const { return (components + 63) / 64; }
  // Word w of x's row of incomparable components over every component, those standing
  // alone included.
  std::uint64_t incomparable_word(Index x, std::size_t w) const {
    const std::size_t first = w * 64;
    if (first >= components) return 0;
    const std::uint64_t inside = components - first >= 64
                                     ? ~std::uint64_t{0}
                                     : (std::uint64_t{1} << (components - first)) - 1;
    if (x >= related) {
      return x / 64 == w ? inside & ~(std::uint64_t{1} << (x % 64)) : inside;
    }
    std::uint64_t alone = 0;
    if (related <= first)
      alone = ~std::uint64_t{0};
    else if (related - first < 64)
      alone = ~((std::uint64_t{1} << (related - first)) - 1);
    const std::uint64_t held = w < incomparable.words_per_row() ? incomparable.row(x)[w] : 0;
    return (held | alone) & inside;
  }

  friend bool operator==(const Reachability&, const Reachability&) = default;
};

struct Condensation {
  std::vector<Index> tie_group;             // per candidate
  std::vector<Index> component;             // per candidate
  std::vector<std::vector<Index>> members;  // per component, ascending
  std::vector<std::size_t> component_size;
  std::vector<bool> component_conflicted;  // two or more tie groups, or a contradicted group
  Reachability reachability;
  std::vector<std::size_t> above_count;  // candidates in the components above
  std::vector<std::size_t> below_count;  // candidates in the components below

  // Used by the conflict search only.
  std::set<Index> contradicted_groups;  // groups holding a preference between two members
  std::vector<Index> group_component;   // per tie group
  std::vector<std::size_t> groups_in_component;
};

// The component of each of `groups` tie groups, numbered as a condensation numbers them:
// by `tarjan_scc` over `successors`, then those taking part in a relation first;
// `group_size` holds each group's candidates. The count of those taking part is left in
// `related`.
std::vector<Index> component_numbers(std::span<const std::vector<Index>> successors,
                                     std::span<const std::size_t> group_size, std::size_t& related);

// `n` candidates, the standing ties (i, j) and preference edges (winner, loser) by index.
// With `group_successors`, each tie group's successors (ascending, no repeats) are left
// there too, for a caller that grows the condensation afterwards. The matrices are built
// on up to `threads` threads, as many as their size is worth when it is 0.
Condensation condense(std::size_t n, std::span<const IndexPair> ties,
                      std::span<const IndexPair> edges,
                      std::vector<std::vector<Index>>* group_successors = nullptr,
                      std::size_t threads = 0);

// The candidates in the components a row of a condensation's matrices holds: one a bit,
// plus what the few components of two candidates or more bring beyond one.
class ComponentWeights {
 public:
  ComponentWeights(const std::vector<std::size_t>& component_size, std::size_t words_per_row);
  std::size_t candidates_in(const std::uint64_t* row) const;

 private:
  const std::vector<std::size_t>& size_;
  std::vector<std::uint64_t> heavy_;
  bool any_heavy_ = false;
};

// For each component X of a condensation: X itself, then the components above X,
// ascending. Those above X are the ones neither at or below X nor incomparable
// with it.
std::vector<std::vector<Index>> at_or_above_lists(const Reachability& reach);

}  // namespace parimonde::kernel
