/*
 * Follows a picture file to its Opened result, first through read_picture_file with the scripted
 * engine Fixed, then through open with the real recogniser. An EngineSource is a callable that
 * gives either an engine or a sentence saying why there is none, so the tests can see whether the
 * engine was asked for at all. The scripted part covers the confidence gate, the refusals and the
 * size cap; the last test checks text, regions and confidence on a rendered PNG.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "ingest/documents/open.hpp"
#include "ingest/pictures/confidence_gate.hpp"
#include "ingest/pictures/picture_file.hpp"
#include "ingest/tests/ocr_env.hpp"
#include "ingest/tests/rendered_text.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;

// Answers a fixed reading, and counts what it was asked.
class Fixed final : public Recognise {
 public:
  explicit Fixed(std::optional<Recognised> answer) : answer_(std::move(answer)) {}
  std::optional<Recognised> read_page(std::string_view picture, std::uint64_t page) const override {
    ++calls;
    last_bytes = picture.size();
    last_page = page;
    return answer_;
  }
  // Mutable because read_page is const. Only the length of the picture is kept, so nothing here
  // refers to its bytes once the call has returned.
  mutable int calls = 0;
  mutable std::size_t last_bytes = 0;
  mutable std::uint64_t last_page = 0;

 private:
  std::optional<Recognised> answer_;
};

// Lays the pieces out one per line. A region's end stops before the newline, so pieces "ab" and
// "c" give regions 0 to 2 and 3 to 4 in the text "ab\nc\n".
Recognised reading(std::vector<std::pair<std::string, float>> pieces) {
  Recognised r;
  for (auto& [text, confidence] : pieces) {
    Region region;
    region.confidence = confidence;
    region.start = r.text.size();
    r.text += text + "\n";
    region.end = region.start + text.size();
    r.regions.push_back(region);
  }
  return r;
}

// The percentage is passed in already rounded, so a test states both the outcome and the rounding
// it expects.
std::string unclear(int percent) {
  return "this picture came out too unclear to trust: the reader was " + std::to_string(percent) +
         "% sure of it and will not report below 88%. A misread price looks exactly like a "
         "price, so nothing has been taken from it.";
}

TEST(PictureFile, ConfidenceGate) {
  ScratchFolder dir;
  const auto path = dir.write("scan.png", "any bytes: the engine is a stand-in");
  // The engine lives in this lambda's frame and is handed out by address, which holds because the
  // read ends before the frame does.
  const auto with = [&](Recognised r) {
    Fixed engine(std::move(r));
    return read_picture_file(
        path, [&] { return support::Result<const Recognise*, std::string>(&engine); });
  };
  // Weighted by length: 0.95 over 30 bytes and 0.7 over 10 bytes is 0.8875.
  Opened kept = with(reading({{std::string(30, 'a'), 0.95f}, {std::string(10, 'b'), 0.7f}}));
  EXPECT_FALSE(kept.refusal.has_value());
  EXPECT_EQ(kept.regions.size(), 2u);
  EXPECT_FALSE(kept.regions[0].size.has_value());  // not a picture the header reader knows

  // 0.8799 is under the gate but rounds to 88, so the sentence says 88% while still refusing: the
  // comparison must use the unrounded value. The next check shows that exactly 0.88 passes.
  EXPECT_EQ(with(reading({{"x", 0.8799f}})), Opened::refused(unclear(88)));
  EXPECT_FALSE(with(reading({{"x", 0.88f}})).refusal.has_value());
  // The first case's confidences with the lengths swapped: (10 × 0.95 + 30 × 0.7) / 40 is 0.7625,
  // told as 76%.
  EXPECT_EQ(with(reading({{std::string(10, 'a'), 0.95f}, {std::string(30, 'b'), 0.7f}})),
            Opened::refused(unclear(76)));
  // An empty piece still weighs one byte.
  EXPECT_EQ(weighted_confidence(reading({{"", 0.5f}, {"a", 0.9f}}).regions), 0.7f);
  // With no regions there is no mean to take, so the answer is empty rather than zero, which would
  // read as a failed gate.
  EXPECT_EQ(weighted_confidence({}), std::nullopt);
  // Nothing with a confidence: no gate.
  Recognised bare = reading({{"plain", 0.1f}});
  bare.regions[0].confidence.reset();
  EXPECT_FALSE(with(bare).refusal.has_value());
}

TEST(PictureFile, RefusalsAndTheSizeCap) {
  ScratchFolder dir;
  Fixed nothing(std::nullopt);
  int asked = 0;
  const EngineSource engine = [&] {
    ++asked;
    return support::Result<const Recognise*, std::string>(&nothing);
  };
  EXPECT_EQ(read_picture_file(dir.write("a.png", "x"), engine),
            Opened::refused("nothing on this picture could be recognised as text."));
  EXPECT_EQ(nothing.last_page, 1u);

  const EngineSource broken = [] {
    return support::Result<const Recognise*, std::string>(std::unexpected("the engine's sentence"));
  };
  EXPECT_EQ(read_picture_file(dir.write("b.png", "x"), broken),
            Opened::refused("the engine's sentence"));

  // The first read above has already asked once; the count starts again so that the check below
  // covers the missing and the oversized file.
  asked = 0;
  EXPECT_EQ(read_picture_file(dir / "gone.png", engine).refusal,
            "could not be read: No such file or directory (os error 2)");
  // A sparse file over the cap is refused by its size before anything is read or the
  // engine is asked for.
  const auto huge = dir.write("huge.tif", "");
  // Truncating upwards sets the length without writing data, so 3 GiB costs almost no disk. The LL
  // keeps the shift out of int, which it would overflow.
  ASSERT_EQ(::truncate(huge.c_str(), 3LL << 30), 0);
  EXPECT_EQ(read_picture_file(huge, engine).refusal,
            "this picture is 3072 MB, which is more than this will read at once, so nothing has "
            "been taken from it. A smaller copy of it, or a PDF of it, can be read instead.");
  EXPECT_EQ(asked, 0);
  // The cap itself is allowed: a file of exactly that many bytes reaches the engine whole.
  const auto at_cap = dir.write("cap.png", "");
  ASSERT_EQ(::truncate(at_cap.c_str(), static_cast<off_t>(kPictureCap)), 0);
  read_picture_file(at_cap, engine);
  EXPECT_EQ(nothing.last_bytes, kPictureCap);
}

TEST(PictureFile, OpenReadsAPictureByTheRecogniser) {
  testing::use_installed_models();
  ScratchFolder dir;
  testing::Drawing d;
  d.width = 1100;
  d.height = 160;
  d.size = 26;
  const std::vector<std::string> lines = {
      "Tenders close on Friday 14 June at noon, late bids are refused.",
      "Each bid names its price in euros with VAT shown apart."};
  const auto path = dir.write("Notice.PNG", testing::rendered_text(lines, d));
  const Opened read = open(path);
  // The message is evaluated only when the check fails, which is just when refusal holds a value
  // to dereference.
  EXPECT_FALSE(read.refusal.has_value()) << *read.refusal;
  EXPECT_EQ(read.text, lines[0] + "\n" + lines[1] + "\n");
  ASSERT_EQ(read.regions.size(), 2u);
  for (const auto& r : read.regions) {
    EXPECT_EQ(r.size, (std::array<float, 2>{1100, 160}));
    EXPECT_EQ(r.page, 1u);
    // Stricter than the gate, which looks at the weighted mean and would let one weak line through
    // beside a strong one.
    EXPECT_GE(*r.confidence, 0.88f);
  }
}

}  // namespace
}  // namespace parimonde::ingest
