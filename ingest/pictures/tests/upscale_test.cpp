/*
 * Checks upscale_for against a table of sizes, covering enlarged pictures, ones left as they are
 * and a zero side.
 */
#include <gtest/gtest.h>

#include "ingest/pictures/upscale.hpp"

namespace parimonde::ingest {
namespace {

TEST(Upscale, Table) {
  struct Case {
    std::uint32_t w, h, new_w, new_h;
    float factor;
  };
  const Case cases[] = {
      {999, 999, 1998, 1998, 2.0f},
      {500, 400, 1500, 1200, 3.0f},
      {1000, 50, 4096, 204, 4.096f},
      {4000, 10, 4096, 10, 4096.0f / 4000.0f},
      {3000, 300, 4096, 409, 4096.0f / 3000.0f},
      {1000, 200, 4096, 819, 4.096f},
      {1, 1, 1000, 1000, 1000.0f},
      {1000, 5000, 1000, 5000, 1.0f},  // shorter side already 1000
      {5000, 999, 5000, 999, 1.0f},    // the long side is past 4096
      {4096, 10, 4096, 10, 1.0f},
      {0, 500, 0, 500, 1.0f},
  };
  // For 1000 × 50 the candidates are 20, 4.096 and about 18.3; the smallest wins, and 50 × 4.096 =
  // 204.8 is cut to 204.
  for (const auto& c : cases)
    EXPECT_EQ(upscale_for(c.w, c.h), (Upscale{c.factor, c.new_w, c.new_h})) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace parimonde::ingest
