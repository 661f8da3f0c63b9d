/*
 * Runs the real recogniser on rendered pages and checks the text, rectangles and regions it gives.
 * Tests that need the whole engine share one instance through engine(); the two about building
 * pipelines make their own, one from tiny models written on the spot, one from the installed
 * models and a cache folder. Besides reading, they check that results do not depend on threads or
 * on how the models were loaded, and that mapped memory is given back. The last test feeds
 * assemble by hand, without an engine.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <sstream>
#include <thread>

#include "ingest/pictures/confidence_gate.hpp"
#include "ingest/pictures/model_cache.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/picture_file.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "ingest/pictures/tests/model_bytes.hpp"
#include "ingest/tests/ocr_env.hpp"
#include "ingest/tests/rendered_text.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::Drawing;
using testing::rendered_text;

const std::vector<std::string> kLines = {"The quick brown fox jumps over the lazy dog.",
                                         "Invoice total: 1,234.56 EUR due 2024-03-31",
                                         "Delivery to Rue de la Paix 12, Paris"};

// Splits on any whitespace, so comparing words leaves aside spacing, line breaks and paragraph
// breaks.
std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The newline keeps the last word of one line apart from the first of the next.
std::vector<std::string> words(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return words(all);
}

// Aborts when there is no engine: a failed check alone could not end the calling test, and there
// would be nothing for the reference to name.
const Paddle& engine() {
  testing::use_installed_models();
  auto shared = Paddle::shared();
  if (!shared) {
    ADD_FAILURE() << shared.error();
    std::abort();
  }
  return **shared;
}

TEST(Recogniser, ReadsRenderedText) {
  Drawing d;
  d.width = 1000;
  d.height = 200;
  const auto read = engine().read_page(rendered_text(kLines, d), 7);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(words(read->text), words(kLines)) << read->text;
  EXPECT_TRUE(read->text.ends_with(".\n") || read->text.ends_with("s\n")) << read->text;
  ASSERT_EQ(read->regions.size(), 3u);
  EXPECT_GE(weighted_confidence(read->regions).value(), kConfidenceGate);
  for (std::size_t i = 0; i < 3; ++i) {
    const Region& r = read->regions[i];
    EXPECT_EQ(r.page, 7u);
    // read_page leaves the picture's size unset; it is present in what open returns for a picture
    // file.
    EXPECT_FALSE(r.size.has_value());
    ASSERT_TRUE(r.rect.has_value());
    const auto [x, y, w, h] = *r.rect;
    // Drawn from x = 20 at baselines 48, 90 and 132 with 28-pixel type.
    EXPECT_NEAR(x, 20, 8);
    EXPECT_NEAR(y + h, 48 + 42 * static_cast<float>(i) + 8, 10);
    EXPECT_GT(w, 400);
    EXPECT_LT(x + w, 1000);
    // Start and end index into the page's whole text, so the slice must give back that line alone.
    EXPECT_EQ(words(read->text.substr(r.start, r.end - r.start)), words(kLines[i]));
  }
}

TEST(Recogniser, EnlargedPictureKeepsItsOwnPixels) {
  Drawing d;
  d.width = 300;
  d.height = 50;
  d.size = 20;
  d.left = 10;
  d.top = 10;
  const auto read = engine().read_page(rendered_text({"Total 42.50"}, d), 1);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "Total 42.50\n");
  ASSERT_EQ(read->regions.size(), 1u);
  // The bounds are in pixels of the 300 × 50 drawing. A rectangle left in the scale of an enlarged
  // copy would miss them: at twice the size, x would be near 20 instead of 10.
  const auto [x, y, w, h] = read->regions[0].rect.value();
  EXPECT_NEAR(x, 10, 5);
  EXPECT_NEAR(y, 12, 6);
  EXPECT_GT(w, 80);
  EXPECT_LT(x + w, 200);
  EXPECT_LT(h, 35);
}

TEST(Recogniser, NothingLegibleAndUndecodable) {
  Drawing d;
  // A blank page is a successful reading with a lone newline and no regions; bytes that cannot be
  // decoded give no reading at all. Callers can tell the two apart.
  const auto blank = engine().read_page(rendered_text({}, d), 1);
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->text, "\n");
  EXPECT_TRUE(blank->regions.empty());

  EXPECT_FALSE(engine().read_page("not a picture", 1).has_value());
  // The signature is right here, so it is the decoding that has to fail and not the look at the
  // first bytes.
  EXPECT_FALSE(engine().read_page("\x89PNG\r\n\x1a\n garbage", 1).has_value());
  EXPECT_FALSE(engine().read_page("", 1).has_value());
}

TEST(Recogniser, FourThreadsShareOneEngine) {
  const Paddle& shared = engine();
  Drawing d;
  d.width = 700;
  d.height = 120;
  std::vector<std::string> pictures;
  const std::vector<std::string> texts = {"Alpha 111", "Bravo 222", "Charlie 333", "Delta 444"};
  for (const auto& t : texts) pictures.push_back(rendered_text({t}, d));
  // Sized before the threads start, so that each writes to its own slot without a lock and the
  // vector does not move. The index is captured by value because the loop goes on changing it, and
  // results are read only after the joins.
  std::vector<std::optional<Recognised>> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { results[i] = shared.read_page(pictures[i], i + 1); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(results[i].has_value()) << i;
    EXPECT_EQ(results[i]->text, texts[i] + "\n");
    // The page number was given per thread, so a mix-up between concurrent calls would show here
    // as well as in the text.
    EXPECT_EQ(results[i]->regions.at(0).page, i + 1);
  }
  EXPECT_EQ(Paddle::shared().value(), &shared);
  // Pictures waiting to be detected take over what the one before mapped; the last gives it
  // back.
  EXPECT_EQ(onnx::Runtime::get().value()->mapped_bytes(), 0u);
}

// A page's lines read by the readers called in while cores are idle land where one reader
// alone puts them: the same text, line for line, and the same regions.
TEST(Recogniser, ReadersCalledInReadAsOneReaderAlone) {
  // Fetched before the thread is pinned below, so that an engine first made here is not made with
  // a single core in view.
  const Paddle& shared = engine();
  std::vector<std::string> lines;
  for (int i = 0; i < 14; ++i)
    lines.push_back(fmt::format("Line {} of the ledger: {} crates at {}.50", i + 1, 3 * i + 2, i));
  Drawing d;
  d.width = 900;
  d.height = 40 * 15;
  const std::string picture = rendered_text(lines, d);
  // Reads with the calling thread held to one core, then restores its former cores before
  // returning. Threads started meanwhile would inherit the same limit on Linux.
  const auto alone = [&] {
    cpu_set_t all, one;
    ::sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    // Takes the first core this process is allowed, which need not be core 0, for instance in a
    // container.
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &one);
        break;
      }
    ::sched_setaffinity(0, sizeof one, &one);
    auto read = shared.read_page(picture, 1);
    ::sched_setaffinity(0, sizeof all, &all);
    return read;
  }();
  const auto beside = shared.read_page(picture, 1);
  ASSERT_TRUE(alone.has_value());
  ASSERT_TRUE(beside.has_value());
  // The lone reading is checked against what was drawn, then the other against the lone one to the
  // byte, so the two cannot agree on a wrong text.
  EXPECT_EQ(words(alone->text), words(lines)) << alone->text;
  EXPECT_EQ(beside->text, alone->text);
  ASSERT_EQ(beside->regions.size(), alone->regions.size());
  for (std::size_t i = 0; i < alone->regions.size(); ++i) {
    EXPECT_EQ(beside->regions[i].start, alone->regions[i].start) << i;
    EXPECT_EQ(beside->regions[i].rect, alone->regions[i].rect) << i;
  }
}

// A detection model that answers three maps where one is read fails the page with the
// pipeline's sentence, and what its run was given to work in is not left behind.
TEST(Recogniser, AFailedDetectionGivesItsMemoryBack) {
  using namespace onnx::testing;
  const testing::ScratchFolder folder;
  // Multiplies the input by itself, so the three colour channels going in come out as three maps.
  const auto detection =
      folder.write("det.onnx", model({node("Mul", {"x", "x"}, {"y"})},
                                     field(11, value_info("x", {1, 3, -1, -1})),
                                     field(12, value_info("y", {1, 3, -1, -1})), 13));
  // Never run: detection fails first. Four classes: the blank, two listed, the space.
  const auto recognition = folder.write(
      "rec.onnx", model({node("Identity", {"x"}, {"y"})}, field(11, value_info("x", {1, -1, 4})),
                        field(12, value_info("y", {1, -1, 4})), 13));
  const auto characters = folder.write("chars.txt", "a\nb");
  auto pipeline = OcrPipeline::build(detection, recognition, characters);
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error();
  // One white page of 1000 × 1000 pixels at three bytes each.
  const RgbPicture page{1000, 1000, std::vector<std::uint8_t>(3'000'000, 255)};
  auto read = pipeline->predict({&page});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "the detection model answered oddly");
  EXPECT_EQ(onnx::Runtime::get().value()->mapped_bytes(), 0u);
}

// A pipeline built from the models a first build kept, without making them again, reads a
// page exactly as the first one does.
TEST(Recogniser, ModelsKeptForALaterStartReadAlike) {
  testing::use_installed_models();
  // A fresh folder, so the first build finds nothing kept and has to make the models. It lasts
  // until both pipelines are done.
  const testing::ScratchFolder cache;
  const auto folder = weights();
  const auto build = [&] {
    return OcrPipeline::build(folder / kDetectionModel, folder / kRecognitionModel,
                              folder / kCharacterList, cache.path());
  };
  // Inode and size tell a file that was left alone from one written anew and moved into its place,
  // which would have another inode even with equal contents.
  const auto identity = [&](std::string_view entry) {
    struct stat st {};
    EXPECT_EQ(::stat((cache.path() / entry).c_str(), &st), 0) << entry;
    return std::pair{st.st_ino, st.st_size};
  };
  auto first = build();
  ASSERT_TRUE(first.has_value()) << first.error();
  // This build's rewrites, and the runtime's optimised forms of them where the processor can
  // be told.
  const auto kept = [&] {
    std::vector entries{identity("detection-8-bit.model"), identity("recognition-8-bit.model")};
    // With no identity for the processor, only the two rewritten models are expected. The file
    // names carry the thread count: detection's is the number of usable cores, recognition's is
    // one.
    if (!processor_identity().empty()) {
      entries.push_back(
          identity(fmt::format("detection-8-bit-on-{}-threads.model", onnx::usable_cores())));
      entries.push_back(identity("recognition-8-bit-on-1-threads.model"));
    }
    return entries;
  };
  // Noted before the second build, to be compared with the same files after it.
  const auto made = kept();
  auto later = build();
  ASSERT_TRUE(later.has_value()) << later.error();
  EXPECT_EQ(kept(), made);  // not made again

  Drawing d;
  d.width = 1000;
  d.height = 200;
  const auto picture = decode_rgb(rendered_text(kLines, d));
  ASSERT_TRUE(picture.has_value());
  // The result holds one list of lines per picture, so front() is this page. Confidences and
  // polygons are compared exactly: a kept model must give the same floats, not close ones.
  const auto a = first->predict({&*picture});
  const auto b = later->predict({&*picture});
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_EQ(a->front().size(), kLines.size());
  ASSERT_EQ(b->front().size(), a->front().size());
  for (std::size_t i = 0; i < a->front().size(); ++i) {
    EXPECT_EQ(b->front()[i].text, a->front()[i].text) << i;
    EXPECT_EQ(b->front()[i].confidence, a->front()[i].confidence) << i;
    EXPECT_EQ(b->front()[i].polygon, a->front()[i].polygon) << i;
  }
}

TEST(Assemble, KeptLinesTextAndRegions) {
  // A level rectangle 20 high, with its corners in order from the top left.
  const auto at = [](float left, float top, float width) {
    return Polygon{{left, top}, {left + width, top}, {left + width, top + 20}, {left, top + 20}};
  };
  const std::vector<TextRegion> found = {
      {at(0, 0, 500), "first line", 0.9f},
      {at(0, 30, 500), "   ", 0.99f},         // blank: dropped
      {at(0, 30, 500), "no confidence", {}},  // dropped
      {at(0, 30, 500), std::nullopt, 0.9f},   // no text: dropped
      {at(0, 30, 120), " short end", 0.8f},   // kept untrimmed
      {at(0, 90, 500), "next paragraph", 0.95f},
      {at(0, 120, 480), "and on", 0.97f},
      {{}, "nowhere", 0.5f},
  };
  const Recognised r = assemble(found, 2.0f, 3);
  // The polygon without points rules out paragraph breaks.
  EXPECT_EQ(r.text, "first line\n short end\nnext paragraph\nand on\nnowhere\n");
  ASSERT_EQ(r.regions.size(), 5u);
  // "first line" and its newline take bytes 0 to 10, so the next line starts at 11; " short end"
  // has 10 bytes with its leading space and ends at 21.
  EXPECT_EQ(r.regions[1].start, 11u);
  EXPECT_EQ(r.regions[1].end, 21u);
  EXPECT_EQ(r.regions[1].confidence, 0.8f);
  EXPECT_EQ(r.regions[1].page, 3u);
  // Left, top, width and height divided by the scale of 2: 0, 30, 120 and 20 become 0, 15, 60 and
  // 10.
  EXPECT_EQ(r.regions[1].rect, (std::array<float, 4>{0, 15, 60, 10}));
  // A line without points keeps its text and its region, and goes without a rectangle.
  EXPECT_FALSE(r.regions[4].rect.has_value());

  // Without the pointless polygon the break appears. The short line is 120 wide against about 500,
  // and the gap after it runs from 50 to 90, against 10 between the others, so an empty line
  // follows it.
  std::vector<TextRegion> paragraphs(found.begin(), found.end() - 1);
  EXPECT_EQ(assemble(paragraphs, 1.0f, 1).text,
            "first line\n short end\n\nnext paragraph\nand on\n");
  EXPECT_EQ(assemble({found[0]}, 1.0f, 1).text, "first line\n");
  // No lines at all still gives one newline, the text expected of a blank page above.
  EXPECT_EQ(assemble({}, 1.0f, 1).text, "\n");
}

}  // namespace
}  // namespace parimonde::ingest
