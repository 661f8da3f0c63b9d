#include "network/join/survey.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ingest/scanning/manifest_sizes.hpp"
#include "ingest/scanning/manifest_survey.hpp"
#include "network/host/runtime.hpp"

namespace parimonde::network::join {

namespace asio = boost::asio;
using ingest::manifest::Manifest;

namespace {

// `work` once on the blocking pool; what it throws comes back as text.
template <class Work>
asio::awaitable<Job<Manifest>> on_pool(Work work) {
  try {
    auto job = [work = std::move(work)]() mutable -> asio::awaitable<Job<Manifest>> {
      co_return work();
    };
    co_return co_await asio::co_spawn(host::Runtime::get().blocking(), std::move(job),
                                      asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string("the survey job failed: ") + e.what());
  } catch (...) {
    co_return std::unexpected(std::string("the survey job failed"));
  }
}

}  // namespace

asio::awaitable<Job<Manifest>> read(Manifest manifest, std::set<std::uint64_t> sizes,
                                    std::size_t threads) {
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
