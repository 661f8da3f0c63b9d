// Ranking a built graph for a goal, and the JSON forms of the goal and the ranking.
#include "kernel/ranking.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <vector>

namespace parimonde::kernel {

namespace json = support::json;

namespace {

// Places each component in the range of positions it could take, given how many candidates stand
// above and below it, then sweeps the ordered ranges and merges those that overlap into rows. The
// overall status is decided last, because it reads the finished rows as well as the ranges and the
// goal. Members leave either as ids inside the rows or as indices beside them, and that choice
// decides which of the two ranking writers fits. Both writers go through one template, so their
// JSON has the same layout.
constexpr std::array<std::string_view, 4> kGoalTokens = {"pick_one", "shortlist", "rank_all",
                                                         "explore"};
constexpr std::array<std::string_view, 4> kRowTokens = {"RESOLVED", "TIED", "UNRESOLVED",
                                                        "CONFLICTED"};
constexpr std::array<std::string_view, 6> kStatusTokens = {
    "TOTAL_ORDER",        "PARTIAL_ORDER", "TOP_K_RESOLVED",
    "BEST_ONLY_RESOLVED", "CYCLIC",        "INSUFFICIENT_INFORMATION"};

// Builds one row from a run of components whose ranges chain together. The run holds at least one
// component, so size is at least 1 and the subtraction in `to` cannot wrap.
RankRow band(const PreferenceGraph& g, std::span<const GroupBounds> run, std::uint64_t from,
             std::vector<Index>* indices) {
  RankRow row;
  bool conflicted = false;
  std::uint64_t size = 0;
  // The graph's candidates are sorted, so the members sort by index, not by comparing ids;
  // a band of a good part of them is laid out by marking them instead.
  std::vector<Index> members;
  for (const GroupBounds& b : run) {
    size += b.size;
    conflicted = conflicted || g.component_conflicted()[b.component];
  }
  members.reserve(size);
  // Marking costs a pass over the whole graph, so it is used only when the members are at least an
  // eighth of it and more than 64. With 800 candidates, a band of 100 is marked and one of 99 is
  // sorted.
  if (size * 8 >= g.size() && size > 64) {
    std::vector<char> in(g.size(), 0);
    for (const GroupBounds& b : run)
      for (const Index m : g.members()[b.component]) in[m] = 1;
    for (Index m = 0; m < g.size(); ++m)
      if (in[m]) members.push_back(m);
  } else {
    for (const GroupBounds& b : run)
      members.insert(members.end(), g.members()[b.component].begin(),
                     g.members()[b.component].end());
    std::sort(members.begin(), members.end());
  }
  // When the caller takes indices, the row's own `members` stays empty, which saves copying the
  // ids.
  if (indices == nullptr) {
    row.members.reserve(members.size());
    for (Index m : members) row.members.push_back(g.candidates()[m]);
  }
  // The order of the tests matters: a conflict anywhere in the run outranks everything else, and
  // several components outrank size. Only a lone component of two or more members counts as tied.
  if (conflicted) {
    row.kind = RowKind::CONFLICTED;
  } else if (run.size() >= 2) {
    row.kind = RowKind::UNRESOLVED;
  } else if (size >= 2) {
    row.kind = RowKind::TIED;
  } else {
    row.kind = RowKind::RESOLVED;
  }
  // Both ends are inclusive: from 4 with 2 members gives 4 to 5.
  row.from = from;
  row.to = from + size - 1;
  if (indices != nullptr) *indices = std::move(members);
  return row;
}

// The tests run from the strongest finding down, and the goal matters only once some row is
// unsettled and at least one relation exists. A conflict therefore gives CYCLIC whatever the goal.
RankingStatus status_of(const PreferenceGraph& g, const RankingGoal& goal,
                        std::span<const GroupBounds> bounds, std::span<const RankRow> rows) {
  using Kind = RankingStatus::Kind;
  const std::uint64_t n = g.size();
  if (!g.conflicts().empty()) return RankingStatus::of(Kind::CYCLIC);
  if (n < 2) return RankingStatus::of(Kind::TOTAL_ORDER);
  const bool unsettled = std::any_of(rows.begin(), rows.end(), [](const RankRow& r) {
    return r.kind == RowKind::UNRESOLVED || r.kind == RowKind::CONFLICTED;
  });
  if (!unsettled) return RankingStatus::of(Kind::TOTAL_ORDER);
  if (g.relations().empty()) return RankingStatus::of(Kind::INSUFFICIENT_INFORMATION);
  switch (goal.kind) {
    case RankingGoal::Kind::Shortlist: {
      const std::uint64_t k = goal.k;
      // A cut before the first candidate or after the last splits nothing, so it is resolved at
      // once.
      if (k == 0 || k >= n) return RankingStatus::top_k(k);
      // Every component counts, not only those of unsettled rows.
      const bool straddles = std::any_of(bounds.begin(), bounds.end(), [k](const GroupBounds& b) {
        // A component straddles the cut when it could end on either side of it: range 2 to 4
        // straddles k = 2 and k = 3, but not k = 1 or k = 4.
        return b.from <= k && k < b.to;
      });
      return straddles ? RankingStatus::of(Kind::PARTIAL_ORDER) : RankingStatus::top_k(k);
    }
    case RankingGoal::Kind::PickOne: {
      const auto& above = g.above_count();
      // Counts components, not candidates, so a single top component whose members are tied still
      // counts as one.
      const auto tops = std::count(above.begin(), above.end(), std::size_t{0});
      return RankingStatus::of(tops == 1 ? Kind::BEST_ONLY_RESOLVED : Kind::PARTIAL_ORDER);
    }
    case RankingGoal::Kind::RankAll:
    case RankingGoal::Kind::Explore:
      break;
  }
  return RankingStatus::of(Kind::PARTIAL_ORDER);
}

}  // namespace

// The enumerator's value indexes the table, so each token table must keep the order of its enum.
std::string_view token(RankingGoal::Kind k) { return kGoalTokens[static_cast<std::size_t>(k)]; }
std::string_view token(RowKind k) { return kRowTokens[static_cast<std::size_t>(k)]; }
std::string_view token(RankingStatus::Kind k) { return kStatusTokens[static_cast<std::size_t>(k)]; }

// With 5 candidates, a component with 1 above and 2 below gets the range 2 to 3. The result is
// ascending by from, then to, then representative, which the sweep in `rank` relies on.
std::vector<GroupBounds> group_bounds(const PreferenceGraph& g) {
  const std::uint64_t n = g.size();
  std::vector<GroupBounds> out;
  out.reserve(g.component_count());
  for (std::size_t c = 0; c < g.component_count(); ++c) {
    out.push_back(GroupBounds{c, g.above_count()[c] + 1, n - g.below_count()[c],
                              g.component_size()[c], g.members()[c].front()});
  }
  // Components mostly come in order already.
  const auto before = [](const GroupBounds& x, const GroupBounds& y) {
    return std::tie(x.from, x.to, x.representative) < std::tie(y.from, y.to, y.representative);
  };
  if (std::is_sorted(out.begin(), out.end(), before)) return out;
  // One answer among a hundred thousand unjudged candidates unsorts them all the same, and a
  // comparison sort of that many costs more than the rest of the ranking. Every key is below
  // n + 1 and representatives are distinct, so counting passes order them in linear time: by
  // representative, then stably by `to`, then by `from`.
  std::vector<std::uint32_t> at(n, ~std::uint32_t{0});
  for (std::size_t k = 0; k < out.size(); ++k)
    at[out[k].representative] = static_cast<std::uint32_t>(k);
  std::vector<GroupBounds> order;
  order.reserve(out.size());
  // Slots still holding the marker belong to candidates that represent no component.
  for (const std::uint32_t k : at)
    if (k != ~std::uint32_t{0}) order.push_back(out[k]);
  // Keys run up to n and are counted one place higher, hence n + 2 entries. After the running sum,
  // starts[v] is the number of keys below v: keys 1, 3, 1 with n = 3 give 0, 0, 2, 2, 3, so the 1s
  // fill slots 0 and 1 and the 3 takes slot 2.
  std::vector<std::uint32_t> starts(n + 2);
  const auto by = [&](std::uint64_t GroupBounds::*key) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const GroupBounds& b : order) ++starts[b.*key + 1];
    for (std::size_t p = 1; p < starts.size(); ++p) starts[p] += starts[p - 1];
    for (const GroupBounds& b : order) out[starts[b.*key]++] = b;
    order.swap(out);
  };
  by(&GroupBounds::to);
  by(&GroupBounds::from);
  // Each pass swaps its output back into `order`, so the sorted list is here and not in `out`.
  return order;
}

Ranking rank(const PreferenceGraph& g, const RankingGoal& goal, RankedIndices* indices) {
  const std::vector<GroupBounds> bounds = group_bounds(g);
  if (indices != nullptr) indices->clear();

  Ranking out;
  out.goal = goal;
  std::uint64_t position = 1;
  for (std::size_t start = 0; start < bounds.size();) {
    std::uint64_t reach = bounds[start].to;
    std::size_t end = start + 1;
    // Compares with the furthest end so far, not the previous component's. Ranges 1-2, 1-3, 2-3,
    // 4-4 give one row for the first three, since reach grows to 3, and 4 starts the next.
    while (end < bounds.size() && bounds[end].from <= reach) {
      reach = std::max(reach, bounds[end].to);
      ++end;
    }
    std::vector<Index>* row_indices = nullptr;
    if (indices != nullptr) row_indices = &indices->emplace_back();
    out.rows.push_back(
        band(g, std::span(bounds).subspan(start, end - start), position, row_indices));
    position = out.rows.back().to + 1;
    start = end;
  }
  out.status = status_of(g, goal, bounds, out.rows);
  out.stats = g.stats();
  out.conflicts = g.conflicts();
  return out;
}

void write(json::Writer& w, const RankingGoal& goal) {
  w.begin_object().key("goal").string(token(goal.kind));
  if (goal.kind == RankingGoal::Kind::Shortlist) w.key("k").number(goal.k);
  w.end_object();
}

std::string json_text(const RankingGoal& goal) { return json::text_of(goal); }

json::Result<RankingGoal> read_ranking_goal(const json::Value& v) {
  auto fields = json::Fields::of(v, "internally tagged enum RankingGoal");
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto tag = fields->require("goal");
  if (!tag) return std::unexpected(std::move(tag.error()));
  auto kind = json::as_token(**tag, kGoalTokens);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Casts the token's position back to the enumerator, the reverse of `token`. k stays 0 for goals
  // that have none.
  RankingGoal goal{static_cast<RankingGoal::Kind>(*kind), 0};
  if (goal.kind == RankingGoal::Kind::Shortlist) {
    auto k = fields->require("k");
    if (!k) return std::unexpected(std::move(k.error()));
    auto value = json::as_u64(**k);
    if (!value) return std::unexpected(std::move(value.error()));
    // No upper limit is checked here; `status_of` copes with a k of n or more.
    goal.k = *value;
  }
  return goal;
}

json::Result<RankingGoal> parse_ranking_goal(std::string_view text) {
  return json::read_text(text, [](const json::Value& v) { return read_ranking_goal(v); });
}

namespace {

// `member(w, row, at)` writes each of the `count(row)` members of a row.
template <class Count, class Member>
void write_rows(json::Writer& w, const Ranking& r, const Count& count, const Member& member) {
  w.begin_object();
  w.key("goal");
  write(w, r.goal);
  w.key("status").begin_object().key("status").string(token(r.status.kind));
  if (r.status.kind == RankingStatus::Kind::TOP_K_RESOLVED) w.key("k").number(r.status.k);
  w.end_object();
  w.key("rows").begin_array();
  for (std::size_t at_row = 0; at_row < r.rows.size(); ++at_row) {
    const RankRow& row = r.rows[at_row];
    w.begin_object();
    w.key("from").number(row.from);
    w.key("to").number(row.to);
    w.key("kind").string(token(row.kind));
    w.key("members").begin_array();
    for (std::size_t at = 0; at < count(at_row); ++at) member(w, at_row, at);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  const RankingStats& s = r.stats;
  w.key("stats").begin_object();
  w.key("candidates").number(s.candidates);
  w.key("direct_relations").number(s.direct_relations);
  w.key("superseded_events").number(s.superseded_events);
  w.key("inferred_relations").number(s.inferred_relations);
  w.key("unresolved_pairs").number(s.unresolved_pairs);
  w.key("conflicted_pairs").number(s.conflicted_pairs);
  w.key("skipped_pairs").number(s.skipped_pairs);
  w.key("conflicts").number(s.conflicts);
  w.key("retired_relations").number(s.retired_relations);
  w.end_object();
  w.key("conflicts");
  write_conflicts(w, r.conflicts);
  w.end_object();
}

}  // namespace

// Needs a ranking made without `indices`, since otherwise its rows list no members. An empty
// `member` falls back to the id's own form.
void write(json::Writer& w, const Ranking& r, const WriteMember& member) {
  write_rows(
      w, r, [&](std::size_t row) { return r.rows[row].members.size(); },
      [&](json::Writer& out, std::size_t row, std::size_t at) {
        const CandidateId& m = r.rows[row].members[at];
        if (member)
          member(out, m);
        else
          m.write(out);
      });
}

// `indices` must come from the same `rank` call as `r`, because its lists are matched to the rows
// by position.
void write_placed(json::Writer& w, const Ranking& r, const RankedIndices& indices,
                  const WriteMemberAt& member_at) {
  write_rows(
      w, r, [&](std::size_t row) { return indices[row].size(); },
      [&](json::Writer& out, std::size_t row, std::size_t at) { member_at(out, indices[row][at]); });
}

std::string json_text(const Ranking& r) { return json::text_of(r); }

}  // namespace parimonde::kernel
