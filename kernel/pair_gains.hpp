// The two directional gains of one pair of incomparable components, counted only over
// the parts of the two cones where an incomparable pair can lie.
//
// Take a and b incomparable, x at or above a and y at or below b. If x also stands at or
// above b, then x > y; if y also stands at or below a, then y < x; and x <= y would put a
// below b. So gain(a, b) counts only the pairs of
//   A = up(a) \ up(b)  and  B = down(b) \ down(a),
// less those with y below x: it is at most |A| * |B|, which two population counts of a
// row give (the same two serve gain(b, a)), and exactly |A| * |B| when either holds only
// a or b itself. The answers equal `GainCounter::gain`; a count that only has to reach a
// floor stops once it is sure it cannot. The graph and the counter must
// outlive it; it keeps scratch space, so it is not copyable and serves one thread.
//
// A weighed row serves all its pairs. gain(a, b) sums, over y in down(b), the x in up(a)
// apart from y: none when y is below a (every such x stands above y; y above a would put
// a below b), and |up(a)| - |up(a) & up(y)| when y is apart from a, since an x of up(a)
// not apart from y can only stand above it. Those counts are a's weights, and gain(a, b)
// is their sum over down(b): one row of b, however many pairs a walk would take off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/bit_count.hpp"
#include "kernel/elicit.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"

namespace parimonde::kernel {

class PairGains {
 public:
  // The sizes of A and B for one direction; gain(a, b) is at most their product.
  struct Sides {
    std::uint64_t above = 0;
    std::uint64_t below = 0;
    std::uint64_t bound() const { return above * below; }
  };
  struct Both {
    Sides toward;  // for gain(a, b)
    Sides from;    // for gain(b, a)
  };

  // Members of a side are credited ahead of their turn (see gain) once walking the side
  // would read at least `worth_crediting` words; tests take every way with 0.
  static constexpr std::size_t kWorthCrediting = 4096;
  // How bits are counted: every way gives the same answers; tests take each the processor
  // has.
  using Counting = kernel::Counting;
  static bool can_count(Counting counting);
  static Counting best_counting();
  // A row is weighed when its pairs ask for it the `weigh_after + 1`-th time: weighing
  // costs about as much as walking a few of its pairs. Tests weigh at once with 0.
  static constexpr std::size_t kWeighAfter = 4;
  // A way the processor lacks is replaced by the best it has.
  PairGains(const PreferenceGraph& graph, const GainCounter& gains,
            std::size_t worth_crediting = kWorthCrediting, Counting counting = best_counting(),
            std::size_t weigh_after = kWeighAfter);
  PairGains(const PairGains&) = delete;
  PairGains& operator=(const PairGains&) = delete;

  // a and b must be incomparable.
  Both sides(Index a, Index b) const;
  // Writes to `kept`, in order, the members y of `ys` (each incomparable with a) for which
  // both bounds of the pair, the cones' sizes and then `sides`, reach `floor`, and their
  // `sides(a, y)` beside them to `kept_sides`; returns how many. One call for a whole row.
  std::size_t screen(Index a, std::span<const Index> ys, std::uint64_t floor, Index* kept,
                     Both* kept_sides) const;
  // The same for the pairs (x, b), x in `xs`: kept_sides holds sides(x, b).
  std::size_t screen_column(Index b, std::span<const Index> xs, std::uint64_t floor, Index* kept,
                            Both* kept_sides) const;
  // gain(a, b) given `sides(a, b).toward`, or some number below `floor` once the gain is
  // sure to be below it.
  std::uint64_t gain(Index a, Index b, const Sides& sides, std::uint64_t floor);
  // The same answer, from a's weights once a's pairs have asked often enough: for a search
  // that meets many pairs of one row a. Rows are kept by blocks of 32 components, one row
  // of each place in a block.
  std::uint64_t row_gain(Index a, Index b, const Sides& sides, std::uint64_t floor);
  // Weighs the rows of the block of 32 components that begins at `first` ahead of their
  // pairs; their screens then read no cone above. Nothing where rows are not weighed.
  void weigh_rows(Index first);

  // For a search that meets every pair of every row, rows are weighed one from another:
  // |up(a) & up(y)| counts the members of up(a) at or above y, so a row's counts are those
  // of a component p above it plus one cone row below for each member of up(a) not in up(p).
  // Each row's `parent` is such a p with a large cone above (itself for a row with nothing
  // above), and `order` lists every row after its parent, each subtree in one run.
  struct Walk {
    std::vector<Index> parent;
    std::vector<Index> order;
  };
  // Empty where rows are not weighed.
  static Walk walk(const PreferenceGraph& graph, const GainCounter& gains);
  // What the screens of rows weighed this way read of every other component, made once for
  // the threads of a search: the cones' sizes, and each cone below counted by bands of the
  // components (component y's kBands at y * kBands), with how many each band holds.
  static constexpr std::size_t kBands = 8;
  struct Screening {
    std::vector<std::uint32_t> up_counts;
    std::vector<std::uint32_t> down_counts;
    std::vector<std::uint16_t> down_bands;
    std::uint16_t band_sizes[kBands] = {};
  };
  static Screening screening(const PreferenceGraph& graph, const GainCounter& gains);
  // screen_after reads `shared`, which must outlive it, instead of making its own.
  void share(const Screening& shared) { shared_ = &shared; }
  // Weighs row a, from its parent's counts when they are among the last rows weighed this
  // way, else from a's whole cone above; then row_gain serves a as any weighed row, and
  // screen and screen_after its pairs with the components past it.
  void weigh_after(const Walk& walk, Index a);
  // The screen of a with every component with rows past it apart from it, or with `only` (a
  // bitset over the components) those flagged there when a is not, and with `among` (another)
  // only those set there; as `screen`, ascending. `kept` and `kept_sides` have room for every
  // component.
  std::size_t screen_after(Index a, const std::uint64_t* only, const std::uint64_t* among,
                           std::uint64_t floor, Index* kept, Both* kept_sides);

  // A non-zero word of a side's row and where it lies.
  struct Word {
    std::uint32_t at;
    std::uint64_t bits;
  };

 private:
  bool weighs() const;
  // Room for the weights, planes and cones' sizes of `slots` rows (kept once made: a block's
  // rows, or the one row weighed from another); then the slot of row a holds it.
  void make_slots(std::size_t slots);
  void hold(Index a);
  // Weighs rows first + k for each bit k of `rows`, those not weighed yet.
  void weigh(Index first, std::uint32_t rows);

  const PreferenceGraph& graph_;
  const GainCounter& gains_;
  std::size_t width_;
  std::size_t worth_crediting_;
  Counting counting_;
  std::vector<std::uint32_t> inner_at_;
  std::vector<std::uint64_t> inner_bits_;
  std::vector<std::uint64_t> inner_dense_;  // the same words in place, zeros between
  std::vector<Word> outer_;
  // What has been taken off for each walked member, by component; only members' places
  // are read.
  std::vector<std::uint32_t> credit_;
  // Rows weighed: slot a % slots_ holds row a's weights when weighed_[slot] is a, and their
  // bits by planes: bit y of plane j is bit j of the weight at y.
  std::size_t weigh_after_;
  std::size_t slots_ = 0;
  std::vector<std::uint16_t> weights_;
  std::vector<std::uint16_t> across_;  // the same by column: y's at y * 32 + slot
  std::vector<std::uint64_t> slot_up_;    // the cones' sizes of each slot's row
  std::vector<std::uint64_t> slot_down_;
  std::size_t plane_count_ = 0;
  std::vector<std::uint64_t> planes_;
  std::vector<Index> weighed_;
  std::vector<std::uint8_t> asked_;  // by component, up to weigh_after_
  // The counts of the rows weighed by weigh_after on the way to the last, by planes as the
  // weights: level l in state l % kDeepest, of row path_[l % kDeepest], from lowest_ up.
  std::vector<std::uint64_t> counts_;
  std::vector<Index> path_;
  std::size_t depth_ = 0;
  std::size_t lowest_ = 0;
  bool walked_ = false;  // some slot holds a row weighed by weigh_after (no weights by column)
  std::vector<const std::uint64_t*> rows_below_;
  std::vector<std::uint32_t> row_ends_;  // the words of each that hold its bits
  std::vector<std::uint64_t> zero_row_;
  std::vector<Index> chain_;
  std::vector<Index> listed_;
  const Screening* shared_ = nullptr;
  Screening own_;
  static constexpr std::size_t kDeepest = 64;
};

}  // namespace parimonde::kernel
