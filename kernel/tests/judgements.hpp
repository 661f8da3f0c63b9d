// Test fixture: graphs written as short judgement texts.
//
// "a>b" prefers a over b, "a<b" prefers b, "a=b" ties them and "a?b" skips the pair.
// A judgement is the owner's unless `judge` is set; its event id is `id`, or "ev-NN"
// from its position in the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kernel/graph.hpp"

namespace parimonde::kernel::testing {

struct Judgement {
  std::string text;
  std::string judge = {};
  std::string id = {};
};

inline PreferenceEvent event_of(const Judgement& j, std::size_t position) {
  const std::size_t op = j.text.find_first_of("<>=?");
  const CandidateId left(j.text.substr(0, op));
  const CandidateId right(j.text.substr(op + 1));
  PreferenceEvent e;
  e.id = EventId(j.id.empty() ? fmt::format("ev-{:02}", position) : j.id);
  e.left = left;
  e.right = right;
  switch (j.text[op]) {
    case '>':
      e.outcome = Outcome::preferred(left);
      break;
    case '<':
      e.outcome = Outcome::preferred(right);
      break;
    case '=':
      e.outcome = Outcome::tie();
      break;
    default:
      e.outcome = Outcome::skip();
  }
  if (!j.judge.empty()) e.attribution = Attribution{j.judge, 1, {"TEXT"}};
  return e;
}

inline std::vector<CandidateId> ids_of(const std::vector<std::string>& names) {
  std::vector<CandidateId> out;
  for (const auto& n : names) out.emplace_back(n);
  return out;
}

inline PreferenceGraph graph_of(const std::vector<std::string>& candidates,
                                const std::vector<Judgement>& judgements) {
  std::vector<PreferenceEvent> events;
  for (std::size_t k = 0; k < judgements.size(); ++k) events.push_back(event_of(judgements[k], k));
  auto g = PreferenceGraph::build_inner(ids_of(candidates), events, Retired{});
  if (!g) ADD_FAILURE() << "build refused: " << g.error().message();
  return g ? std::move(*g) : *PreferenceGraph::build_inner({}, {}, Retired{});
}

}  // namespace parimonde::kernel::testing
