#include <gtest/gtest.h>

#include <algorithm>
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
}  // namespace parimonde::ingest
