/*
 * Tests when a Guarded value stays usable and when it is poisoned. An ordinary release keeps it,
 * while an exception leaving the holding scope, or a call to poison, makes later locks give an
 * error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/guarded.hpp"

namespace parimonde::support {
namespace {

TEST(Guarded, NormalReleaseKeepsTheValue) {
  // The arguments go to the vector's constructor: two elements, each 7.
  Guarded<std::vector<int>> g(2, 7);
  {
    auto l = g.lock();
    ASSERT_TRUE(l);
    (*l)->push_back(9);
  }
  auto again = g.lock();
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, (std::vector<int>{7, 7, 9}));
  EXPECT_FALSE(g.poisoned());
}

TEST(Guarded, AThrowWhileHoldingPoisons) {
  Guarded<int> g(1);
  try {
    auto l = g.lock();
    ASSERT_TRUE(l);
    **l = 2;
    // Unwinding destroys the lock before the handler runs, so the poison is already set when
    // checked below.
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.poisoned());
  auto later = g.lock();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(), "poisoned lock: another task failed inside");
}

TEST(Guarded, ExplicitPoisonAndLocksTakenDuringUnwinding) {
  Guarded<int> g(0);
  {
    auto l = g.lock();
    ASSERT_TRUE(l);
    l->poison();
  }
  EXPECT_FALSE(g.lock());

  // A lock taken and released normally inside a destructor that runs while unwinding
  // does not count that earlier exception against this lock.
  Guarded<std::string> h("ok");
  struct Cleanup {
    Guarded<std::string>& h;
    ~Cleanup() {
      auto l = h.lock();
      if (l) (*l)->append("!");
    }
  };
  try {
    Cleanup c{h};
    // Destroys c while this exception is in flight, so its destructor locks h during unwinding.
    throw 1;
  } catch (int) {
  }
  auto l = h.lock();
  ASSERT_TRUE(l);
  EXPECT_EQ(**l, "ok!");
}

}  // namespace
}  // namespace parimonde::support
