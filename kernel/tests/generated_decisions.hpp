// Generated decisions for the tests that set a fast search against the plain rule: a
// hidden order answered mostly faithfully, with reversed answers (cycles), ties (tie
// groups, contradictions), skips, a second party, contexts and withdrawals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "kernel/ranking.hpp"
#include "kernel/retired.hpp"

namespace parimonde::kernel::testing {

struct Decision {
  std::vector<CandidateId> candidates;
  std::vector<PreferenceEvent> events;
  Retired retired;
};

// A hidden order answered mostly faithfully: some answers reversed (cycles), some ties
// (tie groups, contradictions), skips, a second party, contexts and withdrawals.
inline Decision generated(std::mt19937& rng, std::size_t n, std::size_t answers) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  const auto percent = [&](std::size_t p) { return below(100) < p; };
  Decision d;
  for (std::size_t k = 0; k < n; ++k)
    d.candidates.emplace_back(fmt::format("cand-{:02x}", (k * 37 + 11) % 256));
  std::shuffle(d.candidates.begin(), d.candidates.end(), rng);
  if (n < 2) return d;
  const std::size_t reversed = below(3) == 0 ? 0 : below(8);  // per cent
  const std::size_t tied = below(3) == 0 ? 0 : below(10);
  const std::size_t local = below(2) == 0 ? n : 1 + below(6);  // how far apart asked pairs lie
  for (std::size_t k = 0; k < answers; ++k) {
    const std::size_t i = below(n);
    const std::size_t span = std::min(local, n - 1);
    std::size_t j = i + 1 + below(span);
    if (j >= n) j = below(n - 1), j += j >= i ? 1 : 0;
    if (i == j) continue;
    PreferenceEvent e;
    e.id = EventId(fmt::format("ev-{:04}", k));
    e.left = d.candidates[std::min(i, j)];
    e.right = d.candidates[std::max(i, j)];
    const CandidateId& better = d.candidates[std::min(i, j)];  // hidden order: position
    const CandidateId& worse = d.candidates[std::max(i, j)];
    if (percent(tied)) {
      e.outcome = Outcome::tie();
    } else if (percent(3)) {
      e.outcome = Outcome::skip();
    } else {
      e.outcome = Outcome::preferred(percent(reversed) ? worse : better);
    }
    if (percent(30)) e.context = ContextId(fmt::format("ctx-{}", below(3)));
    if (percent(10)) e.attribution = Attribution{"judge", 1, {"TEXT"}};
    if (below(2)) std::swap(e.left, e.right);
    if (percent(5)) {
      d.retired.retired.insert(e.id);
      if (percent(50)) d.retired.undone.insert(e.id);
    }
    d.events.push_back(std::move(e));
  }
  return d;
}

// n candidates with distinct four-digit ids, in a random order (the hidden order, where
// one is wanted, is this position).
inline Decision shuffled_candidates(std::mt19937& rng, std::size_t n) {
  Decision d;
  for (std::size_t k = 0; k < n; ++k)
    d.candidates.emplace_back(fmt::format("cand-{:04x}", (k * 7919 + 11) % 65536));
  std::shuffle(d.candidates.begin(), d.candidates.end(), rng);
  return d;
}

// An event of the owner's between candidates a and b of `d`, numbered after the others.
inline PreferenceEvent& append_event(Decision& d, std::size_t a, std::size_t b, Outcome outcome) {
  PreferenceEvent e;
  e.id = EventId(fmt::format("ev-{:05}", d.events.size()));
  e.left = d.candidates[a];
  e.right = d.candidates[b];
  e.outcome = std::move(outcome);
  d.events.push_back(std::move(e));
  return d.events.back();
}

// Many candidates nobody has judged, and few that somebody has: a few chains, a star of
// candidates all beaten by one, tie groups nothing else touches, skips between unjudged
// candidates, a stray preference or two and a second party. So most candidates fall in
// large classes of components alike (cones, counts), which the searches weigh once.
inline Decision with_classes(std::mt19937& rng, std::size_t n) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  Decision d = shuffled_candidates(rng, n);
  if (n < 2) return d;
  std::size_t serial = 0;
  const auto add = [&](std::size_t a, std::size_t b, Outcome outcome, bool judge) {
    if (a == b) return;
    PreferenceEvent e;
    e.id = EventId(fmt::format("ev-{:05}", serial++));
    e.left = d.candidates[a];
    e.right = d.candidates[b];
    e.outcome = std::move(outcome);
    if (judge) e.attribution = Attribution{"judge", 1, {"TEXT"}};
    d.events.push_back(std::move(e));
  };
  const auto prefer = [&](std::size_t a, std::size_t b) {
    add(a, b, Outcome::preferred(d.candidates[a]), below(8) == 0);
  };
  for (std::size_t chain = below(5); chain > 0; --chain) {
    std::size_t at = below(n);
    for (std::size_t step = 1 + below(5); step > 0; --step) {
      const std::size_t next = below(n);
      prefer(at, next);
      at = next;
    }
  }
  if (below(2) == 0) {
    const std::size_t top = below(n);
    for (std::size_t k = below(std::min<std::size_t>(n, 40)); k > 0; --k) prefer(top, below(n));
  }
  for (std::size_t k = below(10); k > 0; --k) add(below(n), below(n), Outcome::tie(), false);
  for (std::size_t k = below(20); k > 0; --k) add(below(n), below(n), Outcome::skip(), false);
  for (std::size_t k = below(3); k > 0; --k) prefer(below(n), below(n));
  return d;
}

// `unjudged` of the n candidates nobody has related to any other, their ids spread among
// the rest: the others answer a hidden order with reversed answers (cycles), ties (tie
// groups, contradictions), repeats, contexts and a second party; skips and withdrawn
// answers also touch the unjudged, which still relate to nothing.
inline Decision beside_unjudged(std::mt19937& rng, std::size_t n, std::size_t unjudged) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  Decision d = shuffled_candidates(rng, n);
  const std::size_t judged = n - std::min(n, unjudged);
  const auto add = [&](std::size_t a, std::size_t b, Outcome outcome) {
    PreferenceEvent& e = append_event(d, a, b, std::move(outcome));
    if (below(10) == 0) e.attribution = Attribution{"judge", 1, {"TEXT"}};
    if (below(4) == 0) e.context = ContextId(fmt::format("ctx-{}", below(3)));
    return e.id;
  };
  if (judged >= 2) {
    for (std::size_t k = 2 * judged; k > 0; --k) {
      const std::size_t i = below(judged);
      std::size_t j = below(judged - 1);
      j += j >= i ? 1 : 0;
      const std::size_t roll = below(100);
      if (roll < 5) {
        add(i, j, Outcome::tie());
      } else {
        // The hidden order is the position; a few answers go against it.
        add(i, j, Outcome::preferred(d.candidates[roll < 9 ? std::max(i, j) : std::min(i, j)]));
      }
    }
  }
  if (judged < n) {
    for (std::size_t k = 1 + below(6); k > 0; --k)
      add(judged + below(n - judged), below(n), Outcome::skip());
    const EventId withdrawn =
        add(judged + below(n - judged), below(judged == 0 ? n : judged), Outcome::tie());
    if (d.events.back().left != d.events.back().right) d.retired.retired.insert(withdrawn);
  }
  std::erase_if(d.events, [](const PreferenceEvent& e) { return e.left == e.right; });
  return d;
}

// A hidden order answered faithfully on pairs drawn anywhere in it, as a decision of many
// answers a candidate grows: no cycles, and nearly every component with cones of its own.
// (A tie between two candidates far apart would fold everything between them into one.)
inline Decision generated_order(std::mt19937& rng, std::size_t n, std::size_t answers) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  Decision d = shuffled_candidates(rng, n);
  if (n < 2) return d;
  for (std::size_t k = 0; k < answers; ++k) {
    const std::size_t i = below(n);
    std::size_t j = below(n - 1);
    j += j >= i ? 1 : 0;
    PreferenceEvent e;
    e.id = EventId(fmt::format("ev-{:06}", k));
    e.left = d.candidates[i];
    e.right = d.candidates[j];
    // The hidden order is the position; a few answers are skips.
    e.outcome = below(50) == 0 ? Outcome::skip() : Outcome::preferred(d.candidates[std::min(i, j)]);
    if (below(10) == 0) e.attribution = Attribution{"judge", 1, {"TEXT"}};
    d.events.push_back(std::move(e));
  }
  return d;
}

inline std::vector<RankingGoal> goals_for(std::size_t n) {
  return {RankingGoal::pick_one(),      RankingGoal::rank_all(),       RankingGoal::explore(),
          RankingGoal::shortlist(0),    RankingGoal::shortlist(1),     RankingGoal::shortlist(2),
          RankingGoal::shortlist(3),    RankingGoal::shortlist(n / 2), RankingGoal::shortlist(n),
          RankingGoal::shortlist(n + 1)};
}

}  // namespace parimonde::kernel::testing
