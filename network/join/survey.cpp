/*
 * Runs the manifest scanners on the blocking pool: each coroutine packs its arguments into a
 * closure, hands that to `on_pool` and passes on the job it gets back.
 */
#include "network/join/survey.hpp"

#include "ingest/scanning/manifest_sizes.hpp"
#include "ingest/scanning/manifest_survey.hpp"

namespace parimonde::network::join {

namespace asio = boost::asio;
using ingest::manifest::Manifest;

asio::awaitable<Job<Manifest>> read(Manifest manifest, std::set<std::uint64_t> sizes,
                                    std::size_t threads) {
  // The closure owns the manifest and the sizes, so it refers to nothing outside itself while it
  // runs on another thread.
  auto work = [manifest = std::move(manifest), sizes = std::move(sizes), threads] {
    return ingest::manifest::survey(manifest, sizes, threads);
  };
  co_return co_await on_pool(std::move(work));
}

asio::awaitable<Job<Manifest>> walk(std::filesystem::path root, ingest::manifest::Instance machine,
                                    bool descend) {
  auto work = [root = std::move(root), machine = std::move(machine), descend] {
    return ingest::manifest::sizes(root, machine, descend);
  };
  co_return co_await on_pool(std::move(work));
}

}  // namespace parimonde::network::join
