// The workspace's side of the hosting benchmarks: a workspace whose "dec-1" holds two
// candidates, the first with one file, offered by `Hosted` through the host server, and the
// host's user confirming every request that waits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/importing/content_hash.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/media.hpp"
#include "store/workspaces.hpp"

namespace parimonde::bench {

// "dec-1" of c-a, holding `file`, and c-b; the file's hash cached beforehand, as offering a
// decision does. Answers the hash, or none.
inline std::optional<std::string> workspace(desktop::GuardedStore& guarded,
                                            const std::string& file) {
  auto lock = guarded.lock();
  if (!lock) return std::nullopt;
  store::Store& s = **lock;
  if (!store::Workspaces(s).insert_first_workspace()) return std::nullopt;
  if (!store::Decisions(s).create_decision("dec-1", "ws-default", "Bench",
                                           kernel::RankingGoal::rank_all()))
    return std::nullopt;
  for (const char* id : {"c-a", "c-b"}) {
    store::NewCandidate c;
    c.title = id;
    if (!store::Candidates(s).add_candidate("dec-1", id, c)) return std::nullopt;
  }
  if (!store::Media(s).append_item("c-a", "m-file", file, store::model::MediaKind::Other,
                                   store::model::MediaRole::Primary, std::nullopt))
    return std::nullopt;
  return desktop::importing::content_hash(s, file);
}

// Confirms each judge's request as soon as it waits: seated at its desk by the join a
// confirmation answers, then admitted. Runs until the process ends.
inline void confirm_every_request(std::shared_ptr<network::host::Served> served,
                                  std::shared_ptr<desktop::hosting::Hosted> hosted) {
  using comparators::serve::Ask;
  std::thread([served = std::move(served), hosted = std::move(hosted)] {
    for (;;) {
      if (auto pending = served->pending())
        for (const auto& p : *pending) {
          (void)hosted->answer(Ask{Ask::Join{p.decision, p.judge, "", std::nullopt}},
                               network::host::Asker{p.judge.id, p.decision});
          network::host::testing::admit_waiting(*served, p.request);
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
}

}  // namespace parimonde::bench
