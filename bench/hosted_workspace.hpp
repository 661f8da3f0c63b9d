// The workspace's side of the hosting benchmarks: a workspace whose "dec-1" holds two
// candidates, the first with one file, offered by `Hosted` through the host server, and the
// host's user confirming every request that waits.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/importing/content_hash.hpp"
#include "bench/forked_judge.hpp"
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

struct Hosted {
  std::shared_ptr<desktop::hosting::Hosted> hosted;
  std::string hash;  // of the file
  std::string said;  // the judge's line, empty when it said nothing
};

// The workspace in `folder` with `file`, offered through a host server on loopback: the
// forked judge is told where it listens, let in, and its line awaited; none when the host
// could not be set up.
inline std::optional<Hosted> host_for(const ForkedJudge& judge,
                                      const std::filesystem::path& folder,
                                      const std::string& file) {
  auto opened = store::Store::open((folder / "workspace.parim").string());
  if (!opened) return std::nullopt;
  auto guarded = std::make_shared<desktop::GuardedStore>(std::move(*opened));
  auto hash = workspace(*guarded, file);
  if (!hash) return std::nullopt;
  auto hosted = std::make_shared<desktop::hosting::Hosted>(
      guarded, std::make_shared<desktop::gathering::Gathered>());
  if (!hosted->offer("dec-1", "Bench")) return std::nullopt;
  auto host = network::host::Host::start(hosted, 0);
  if (!host) return std::nullopt;
  tell_judge(judge, host->address.port(), host->served->codeword()->code);
  confirm_every_request(host->served, hosted);
  char said[256] = {};
  const ssize_t n = ::read(judge.report, said, sizeof said - 1);
  int status = 0;
  ::waitpid(judge.child, &status, 0);
  return Hosted{std::move(hosted), std::move(*hash),
                std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0)};
}

}  // namespace parimonde::bench
