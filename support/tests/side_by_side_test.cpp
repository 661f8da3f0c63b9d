// Work shared among the threads the process keeps: every slot called once and every share
// taken once, work that shares out its own work from a helper, exceptions from any call, and many
// callers at once. A test that could hang on a fault fails after a bounded wait instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/kept_threads.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::support {
namespace {

using namespace std::chrono_literals;

// Runs `body` on a thread of its own; a body that never returns fails the test and ends
// the program, since its thread cannot be taken back.
template <class Body>
void finishes(Body body) {
  auto done = std::async(std::launch::async, body);
  if (done.wait_for(120s) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after two minutes";
    std::_Exit(1);
  }
  done.get();
}

// Waits, bounded, until `holds()`.
template <class Holds>
bool within(std::chrono::seconds bound, Holds holds) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SideBySide, EverySlotIsCalledOnceAndEveryShareTakenOnce) {
  for (const std::size_t threads : {1, 2, 3, 8, 15, 40}) {
    for (const std::size_t count : {0, 1, 7, 1000}) {
      const auto label = "threads " + std::to_string(threads) + ", count " + std::to_string(count);
      std::vector<std::atomic<int>> slots(threads);
      std::vector<std::atomic<int>> taken(count);
      std::atomic<std::size_t> next{0};
      side_by_side(threads, [&](std::size_t slot) {
        ASSERT_LT(slot, threads);
        ++slots[slot];
        for (std::size_t k; (k = next.fetch_add(1)) < count;) ++taken[k];
      });
      // Work may be indexed by slot: a slot no helper began is still called, by the caller.
      for (const auto& s : slots) EXPECT_EQ(s.load(), 1) << label;
      for (const auto& t : taken) EXPECT_EQ(t.load(), 1) << label;
      std::vector<std::atomic<int>> in_part(count);
      in_parts(count, threads, [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) ++in_part[k];
      });
      std::vector<std::atomic<int>> in_share(count);
      in_shares(count, 3, 1, [&](std::size_t from, std::size_t to) {
        ASSERT_LE(to - from, 3u);
        for (std::size_t k = from; k < to; ++k) ++in_share[k];
      });
      for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(in_part[k].load(), 1) << label << ", in parts, item " << k;
        EXPECT_EQ(in_share[k].load(), 1) << label << ", in shares, item " << k;
      }
    }
  }
}

// Three levels deep, each call of each level sharing out its own work again: no call waits
// for a helper busy in the level above.
TEST(SideBySide, WorkOnAHelperMayShareItsOwnWorkOut) {
  finishes([] {
    std::atomic<std::uint64_t> sum{0};
    in_parts(16, 8, [&](std::size_t from, std::size_t to) {
      for (std::size_t a = from; a < to; ++a) {
        in_parts(12, 6, [&](std::size_t from2, std::size_t to2) {
          for (std::size_t b = from2; b < to2; ++b) {
            in_parts(100, 4, [&](std::size_t from3, std::size_t to3) {
              std::uint64_t part = 0;
              for (std::size_t c = from3; c < to3; ++c) part += (a * 12 + b) * 100 + c;
              sum += part;
            });
          }
        });
      }
    });
    const std::uint64_t n = 16 * 12 * 100;
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
  });
}

// A helper still at work when the caller's own call returns is waited for.
TEST(SideBySide, TheCallerGoesOnOnlyOnceEveryCallBegunHasReturned) {
  finishes([] {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    std::atomic<bool> caller_done{false};
    side_by_side(3, [&](std::size_t) {
      ++begun;
      if (std::this_thread::get_id() == caller) {
        EXPECT_TRUE(within(30s, [&] { return begun.load() >= 2; }));
        caller_done = true;
      } else {
        EXPECT_TRUE(within(30s, [&] { return caller_done.load(); }));
        std::this_thread::sleep_for(20ms);
      }
      ++ended;
    });
    EXPECT_GE(begun.load(), 2);
    EXPECT_EQ(ended.load(), begun.load());
  });
}

// The caller's own call, or a helper's: the first exception reaches the caller once every
// call has returned, and what is shared out afterwards is done as before.
TEST(SideBySide, AnExceptionOfAnyCallReachesTheCaller) {
  finishes([] {
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool on_helper : {false, true}) {
      std::atomic<int> begun{0};
      std::atomic<int> ended{0};
      try {
        side_by_side(4, [&](std::size_t) {
          ++begun;
          struct End {
            std::atomic<int>& ended;
            ~End() { ++ended; }
          } end{ended};
          if (std::this_thread::get_id() == caller) {
            // Leave a helper time to begin, so that one of them throws.
            if (on_helper) {
              EXPECT_TRUE(within(30s, [&] { return begun.load() >= 2; }));
            } else {
              throw std::runtime_error("the caller's call failed");
            }
          } else if (on_helper) {
            throw std::runtime_error("a helper's call failed");
          }
        });
        ADD_FAILURE() << "nothing was thrown";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  on_helper ? "a helper's call failed" : "the caller's call failed");
      }
      EXPECT_EQ(ended.load(), begun.load()) << "a call still running when the caller went on";
    }
    std::atomic<int> total{0};
    in_shares(1000, 10, 1, [&](std::size_t from, std::size_t to) {
      total += static_cast<int>(to - from);
    });
    EXPECT_EQ(total.load(), 1000);
  });
}

TEST(SideBySide, ManyCallersAtOnceEachGetTheirOwnAnswer) {
  finishes([] {
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 12; ++c) {
      callers.emplace_back([&, c] {
        for (int round = 0; round < 40; ++round) {
          const std::size_t count = 1000 + static_cast<std::size_t>(c * 40 + round);
          std::atomic<std::uint64_t> sum{0};
          in_shares(count, 16, 1, [&](std::size_t from, std::size_t to) {
            std::uint64_t part = 0;
            for (std::size_t k = from; k < to; ++k) part += k;
            sum += part;
          });
          if (sum.load() != count * (count - 1) / 2) ++wrong;
        }
      });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
  });
}

// The threads of the process, as the system counts them.
int threads_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// A burst of many more helpers than are kept: those past the limit end once done.
TEST(KeptThreads, ThoseBeyondTheLimitEndOnceDone) {
  finishes([] {
    const int before = threads_now();
    ASSERT_GT(before, 0);
    const std::size_t most = most_idle_kept_threads();
    const std::size_t burst = most + 40;
    std::atomic<std::size_t> begun{0};
    side_by_side(burst, [&](std::size_t) {
      ++begun;
      // Each call stays until many have begun (bounded), so that many threads are started.
      (void)within(30s, [&] { return begun.load() >= burst / 2; });
    });
    EXPECT_LE(idle_kept_threads(), most);
    EXPECT_TRUE(within(60s, [&] {
      return threads_now() <= before + static_cast<int>(most);
    })) << threads_now() << " threads, " << before << " before, " << most << " kept at most";
  });
}

}  // namespace
}  // namespace parimonde::support
