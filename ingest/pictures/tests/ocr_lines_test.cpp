#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/tests/ocr_env.hpp"
#include "ingest/tests/rendered_text.hpp"

namespace parimonde::ingest {
namespace {

const std::vector<std::string> kLines = {"Minutes of the meeting held on 14 March.",
                                         "Invoice total due within 30 days.",
                                         "Delivery note 55-0192: twelve boxes."};

// The picture turned a quarter clockwise, its lines then running down the page.
RgbPicture turned(const RgbPicture& p) {
  RgbPicture out{p.height, p.width, std::vector<std::uint8_t>(p.rgb.size())};
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x)
      std::copy_n(&p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3], 3,
                  &out.rgb[(static_cast<std::size_t>(x) * out.width + (p.height - 1 - y)) * 3]);
  return out;
}

// Each line read, white space squeezed, in order of its text.
std::vector<std::string> read_lines(const OcrPipeline& pipeline, const RgbPicture& p) {
  auto found = pipeline.predict({&p});
  if (!found) {
    ADD_FAILURE() << found.error();
    return {};
  }
  std::vector<std::string> out;
  for (const auto& r : found->front()) {
    std::istringstream in(r.text.value_or(""));
    std::string line;
    for (std::string w; in >> w;) line += (line.empty() ? "" : " ") + w;
    out.push_back(line);
  }
  std::ranges::sort(out);
  return out;
}

// Lines running down the page are read turned back a quarter, each cut with a margin of
// its own height: cut with a margin of their length, they took in the lines beside them and
// nothing was read.
TEST(OcrLines, ATurnedPageReadsItsLinesAsTheUprightOneDoes) {
  testing::use_installed_models();
  const auto dir = weights();
  auto pipeline =
      OcrPipeline::build(dir / kDetectionModel, dir / kRecognitionModel, dir / kCharacterList);
  ASSERT_TRUE(pipeline) << pipeline.error();
  const auto upright =
      decode_rgb(testing::rendered_text(kLines, {.width = 640, .height = 150, .size = 22}));
  ASSERT_TRUE(upright);
  std::vector<std::string> drawn = kLines;
  std::ranges::sort(drawn);
  EXPECT_EQ(read_lines(*pipeline, *upright), drawn);
  EXPECT_EQ(read_lines(*pipeline, turned(*upright)), drawn);
}

}  // namespace
// A step's best class is the first of its highest values, where the plain search finds it:
// ties, the highest in the block tail, NaNs and infinities included.
TEST(OcrLines, TheFirstHighestIsWhereThePlainSearchFindsIt) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::size_t size;
    std::vector<std::pair<std::size_t, float>> set;  // over a row of `fill`
    float fill = 0;
  };
  const std::vector<Case> cases = {
      {"one value", 1, {}},
      {"all equal", 200, {}},
      {"highest first", 130, {{0, 1}}},
      {"highest last, in the tail", 6625, {{6624, 1}}},
      {"highest ending the first block", 130, {{63, 1}}},
      {"highest opening the second block", 130, {{64, 1}}},
      {"tie across blocks", 300, {{70, 1}, {10, 1}, {250, 1}}},
      {"tie inside a lane", 64, {{17, 1}, {1, 1}}},
      {"tie of a block and the tail", 100, {{5, 2}, {90, 2}}},
      {"tail beats the blocks", 100, {{5, 2}, {90, 3}}},
      {"negative zero ties zero", 70, {{0, -0.0f}}},
      {"all below zero", 90, {{3, -1}, {40, -0.5f}}, -2},
      {"a NaN first", 100, {{0, kNan}, {50, 1}}},
      {"a NaN later", 100, {{10, kNan}, {50, 1}}},
      {"a NaN in the tail", 100, {{95, kNan}, {80, 1}}},
      {"infinity", 100, {{20, kInf}, {30, kInf}}},
      {"minus infinity everywhere", 70, {}, -kInf},
      {"NaNs after minus infinity", 70, {{0, -kInf}, {1, kNan}, {69, kNan}}, -kInf},
  };
  for (const Case& c : cases) {
    std::vector<float> row(c.size, c.fill);
    for (auto [at, v] : c.set) row[at] = v;
    EXPECT_EQ(first_highest(row),
              static_cast<std::size_t>(std::ranges::max_element(row) - row.begin()))
        << c.what;
  }
  // Softmax-like rows of several lengths, with values often repeated.
  std::mt19937 random(7);
  for (std::size_t size : {2, 15, 16, 63, 64, 65, 127, 128, 129, 1000, 6625})
    for (int round = 0; round < 40; ++round) {
      std::vector<float> row(size);
      for (float& v : row) v = static_cast<float>(random() % 50) / 64.0f;
      EXPECT_EQ(first_highest(row),
                static_cast<std::size_t>(std::ranges::max_element(row) - row.begin()))
          << size;
    }
  EXPECT_EQ(first_highest({}), 0u);
}

}  // namespace parimonde::ingest
