// Checks the declared C API entries against the installed ONNX Runtime: a wrong index in
// ingest/pictures/onnx_api.hpp calls the wrong function and fails (or crashes) here first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/tests/model_bytes.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::ingest::onnx {
namespace {

// y = x * x, x of two rows and a free number of columns.
std::string square_model() {
  using namespace testing;
  return model({node("Mul", {"x", "x"}, {"y"})}, field(11, value_info("x", {2, -1})),
               field(12, value_info("y", {2, -1})), 13);
}

// y = x·x·x + x·x over one row: the square is still needed while the cube is made, so two
// maps of the input's size are alive at once.
std::string two_maps_model() {
  using namespace testing;
  return model({node("Mul", {"x", "x"}, {"a"}), node("Mul", {"a", "x"}, {"b"}),
                node("Add", {"b", "a"}, {"y"})},
               field(11, value_info("x", {1, -1})), field(12, value_info("y", {1, -1})), 13);
}

std::vector<float> row(std::size_t n, float step) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = -1.5f + step * static_cast<float>(i % 1013);
  return x;
}

bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

const Runtime& runtime() {
  auto rt = Runtime::get();
  if (!rt) ADD_FAILURE() << rt.error();
  return **rt;
}

TEST(OnnxApi, LoadsTheInstalledRuntime) {
  auto rt = Runtime::get();
  ASSERT_TRUE(rt.has_value()) << rt.error();
  EXPECT_EQ((*rt)->version(), "1.22.0");
  EXPECT_EQ(Runtime::get().value(), *rt);  // once per process
}

TEST(OnnxApi, StatusRoundTrip) {
  const Runtime& rt = runtime();
  OrtStatus* status = rt.api().CreateStatus(5, "a made-up failure");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(rt.api().GetErrorCode(status), 5);
  EXPECT_EQ(rt.take_error(status), "a made-up failure");
  EXPECT_EQ(rt.take_error(nullptr), "");
}

TEST(OnnxApi, RunsATinyModel) {
  const Runtime& rt = runtime();
  auto session = Session::from_bytes(rt, square_model());
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->output_shape().value(), (std::vector<std::int64_t>{2, -1}));
  std::vector<float> x = {1, -2, 3, 0.5f, 10, -0.25f};
  auto y = session->run({2, 3}, x);
  ASSERT_TRUE(y.has_value()) << y.error();
  EXPECT_EQ(y->shape, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(std::vector<float>(y->values.begin(), y->values.end()),
            (std::vector<float>{1, 4, 9, 0.25f, 100, 0.0625f}));

  std::vector<float> wrong(4);
  EXPECT_FALSE(session->run({4}, wrong).has_value());
}

// The runtime writes the form it optimised a model into where it is asked to, and a session
// made from that form without optimising again answers bit for bit as the first.
TEST(OnnxApi, AnOptimisedFormSavedAnswersAlike) {
  const Runtime& rt = runtime();
  const support::testing::TempFolder folder;
  const auto saved = folder / "optimised.onnx";
  auto first = Session::from_bytes(rt, two_maps_model(), 1, Memory::heap, {.save_to = saved});
  ASSERT_TRUE(first.has_value()) << first.error();
  std::ifstream in(saved, std::ios::binary);
  std::stringstream form;
  form << in.rdbuf();
  ASSERT_FALSE(form.str().empty());
  auto later = Session::from_bytes(rt, form.str(), 1, Memory::heap, {.already = true});
  ASSERT_TRUE(later.has_value()) << later.error();
  std::vector<float> x = row(3000, 0.01f), again = x;
  const auto a = first->run({1, 3000}, x);
  const auto b = later->run({1, 3000}, again);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_TRUE(same_bits(a->values, b->values));
}

TEST(OnnxApi, RefusesWhatIsNotAModel) {
  const Runtime& rt = runtime();
  auto bad = Session::from_bytes(rt, "not a model");
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_FALSE(Session::open(rt, "/nonexistent/model.onnx").has_value());
}

// The entries that set a session up are the ones declared: each takes the options, and a
// configuration entry without a key is refused with the runtime's own words for it.
TEST(OnnxApi, SessionSettingsAreTheDeclaredEntries) {
  const Runtime& rt = runtime();
  const OrtApi& api = rt.api();
  OrtSessionOptions* options = nullptr;
  ASSERT_EQ(rt.take_error(api.CreateSessionOptions(&options)), "");
  EXPECT_EQ(rt.take_error(api.DisableCpuMemArena(options)), "");
  EXPECT_EQ(rt.take_error(api.DisableMemPattern(options)), "");
  EXPECT_EQ(
      rt.take_error(api.AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0")),
      "");
  EXPECT_TRUE(rt.take_error(api.AddSessionConfigEntry(options, "", "0"))
                  .starts_with("Config key is empty"));
  const std::string model = square_model();
  OrtSession* session = nullptr;
  EXPECT_EQ(rt.take_error(api.CreateSessionFromArray(rt.env(), model.data(), model.size(), options,
                                                     &session)),
            "");
  if (session != nullptr) api.ReleaseSession(session);
  api.ReleaseSessionOptions(options);
}

// Each byte to another, every byte once.
std::size_t entry(std::size_t q) { return (q * 37 + 11) % 256; }

// Bytes through kTableOp, between conversions of whole numbers to bytes and back, with a
// table of `entries` bytes.
std::string byte_table_model(std::size_t entries) {
  using namespace testing;
  std::vector<std::uint8_t> table(entries);
  for (std::size_t q = 0; q < entries; ++q) table[q] = static_cast<std::uint8_t>(entry(q));
  const std::string ours = field(1, std::string(kTableDomain)) + field(2, std::uint64_t{1});
  return model({constant("one", {}, std::vector<float>{1.0f}),
                constant("zero", {}, std::vector<std::uint8_t>{0}, 2),
                constant("t", {static_cast<std::int64_t>(entries)}, table, 2),
                node("QuantizeLinear", {"x", "one", "zero"}, {"q"}),
                node(kTableOp, {"q", "t"}, {"p"}) + field(7, std::string(kTableDomain)),
                node("DequantizeLinear", {"p", "one", "zero"}, {"y"})},
               field(11, value_info("x", {1, -1})), field(12, value_info("y", {1, -1})), 13) +
         field(8, ours);
}

// Every session knows the table operator: each byte becomes its entry, in runs of every
// length about the 64 bytes done at once, and a table that is not 256 bytes fails the run
// rather than read past it.
TEST(OnnxApi, TheByteTableGivesEachByteItsEntry) {
  const Runtime& rt = runtime();
  auto session = Session::from_bytes(rt, byte_table_model(256), 1);
  ASSERT_TRUE(session.has_value()) << session.error();
  for (const std::size_t n : {1, 63, 64, 65, 127, 256, 1000}) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>((i * 101 + n) % 256);
    const std::vector<float> given = x;
    const auto y = session->run({1, static_cast<std::int64_t>(n)}, x);
    ASSERT_TRUE(y.has_value()) << y.error();
    ASSERT_EQ(y->values.size(), n);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(y->values[i], static_cast<float>(entry(static_cast<std::size_t>(given[i]))))
          << i << " of " << n;
  }
  auto short_table = Session::from_bytes(rt, byte_table_model(255), 1);
  ASSERT_TRUE(short_table.has_value()) << short_table.error();
  std::vector<float> x(100, 255.0f);
  EXPECT_FALSE(short_table->run({1, 100}, x).has_value());
}

TEST(OnnxApi, MissingLibraryIsASentence) {
  auto missing = Runtime::load("/nonexistent/libonnxruntime.so.1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("ONNX Runtime could not be loaded (")) << missing.error();
  auto not_ort = Runtime::load("libm.so.6");
  ASSERT_FALSE(not_ort.has_value());
  EXPECT_EQ(not_ort.error(), "libm.so.6 is not an ONNX Runtime library this can use");
}

}  // namespace
}  // namespace parimonde::ingest::onnx

namespace parimonde::ingest::onnx {
namespace {

// Mapped memory hands out buffers cut down from, and grown out of, the ones the runs before
// freed; every answer must be the heap's, bit for bit, and nothing stay mapped once released.
TEST(OnnxApi, MappedMemoryAnswersAsTheHeapDoes) {
  const Runtime& rt = runtime();
  ASSERT_TRUE(rt.maps_memory());
  auto heap = Session::from_bytes(rt, two_maps_model(), 1, Memory::heap);
  auto mapped = Session::from_bytes(rt, two_maps_model(), 1, Memory::mapped);
  ASSERT_TRUE(heap.has_value()) << heap.error();
  ASSERT_TRUE(mapped.has_value()) << mapped.error();
  const struct {
    const char* what;
    std::size_t floats;
  } cases[] = {
      {"under the size that is mapped", 100'000},
      {"exactly a mebibyte", 262'144},
      {"larger than any freed", 3'000'000},
      {"smaller than the freed ones", 400'000},
      {"between them", 1'500'000},
      {"one more than a page", 1'025},
  };
  std::vector<Tensor> held;
  std::size_t held_bytes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> x = row(c.floats, 0.003f);
    auto want = heap->run({1, static_cast<std::int64_t>(c.floats)}, x);
    auto got = mapped->run({1, static_cast<std::int64_t>(c.floats)}, x);
    ASSERT_TRUE(want.has_value()) << want.error();
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->shape, want->shape);
    EXPECT_TRUE(same_bits(got->values, want->values));
    if (got->values.size_bytes() >= (1u << 20)) held_bytes += got->values.size_bytes();
    held.push_back(std::move(*got));
    // What is still held is mapped, and stays what it was while later runs come and go.
    EXPECT_GE(rt.mapped_bytes(), held_bytes);
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    std::vector<float> x = row(cases[i].floats, 0.003f);
    auto again = heap->run({1, static_cast<std::int64_t>(cases[i].floats)}, x);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(same_bits(held[i].values, again->values)) << cases[i].what;
  }
  held.clear();
  rt.release_mapped();
  EXPECT_EQ(rt.mapped_bytes(), 0u);
}

// Runs on mapped memory from several threads at once share what each frees.
TEST(OnnxApi, MappedMemoryIsSharedByRunsOnSeveralThreads) {
  const Runtime& rt = runtime();
  auto heap = Session::from_bytes(rt, two_maps_model(), 1, Memory::heap);
  auto mapped = Session::from_bytes(rt, two_maps_model(), 2, Memory::mapped);
  ASSERT_TRUE(heap.has_value() && mapped.has_value());
  const std::size_t sizes[] = {700'000, 2'100'000, 300'000, 1'200'000};
  std::vector<std::vector<float>> inputs, wanted;
  for (std::size_t n : sizes) {
    inputs.push_back(row(n, 0.002f));
    auto want = heap->run({1, static_cast<std::int64_t>(n)}, inputs.back());
    ASSERT_TRUE(want.has_value());
    wanted.emplace_back(want->values.begin(), want->values.end());
  }
  std::vector<int> wrong(std::size(sizes), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::size(sizes); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        const std::size_t k = (t + static_cast<std::size_t>(round)) % std::size(sizes);
        std::vector<float> x = inputs[k];
        auto got = mapped->run({1, static_cast<std::int64_t>(sizes[k])}, x);
        if (!got || !same_bits(got->values, wanted[k])) ++wrong[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < threads.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  rt.release_mapped();
  EXPECT_EQ(rt.mapped_bytes(), 0u);
}

// The recogniser's detection model, as it is loaded, marks the same map either way.
TEST(OnnxApi, TheDetectionModelMarksTheSameOnMappedMemory) {
  const Runtime& rt = runtime();
  std::ifstream in(installed_models() / kDetectionModel, std::ios::binary);
  ASSERT_TRUE(in) << "the installed models are missing (scripts/ocr-runtime.sh)";
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string folded = fold_activations(bytes.str()).model;
  auto heap = Session::from_bytes(rt, folded, 0, Memory::heap);
  auto mapped = Session::from_bytes(rt, folded, 0, Memory::mapped);
  ASSERT_TRUE(heap.has_value()) << heap.error();
  ASSERT_TRUE(mapped.has_value()) << mapped.error();
  // A page-like input: dark strokes across a light ground, at two sizes.
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{640, 480}, {320, 928}}) {
    const std::size_t plane = w * h;
    std::vector<float> x(3 * plane);
    for (std::size_t i = 0; i < plane; ++i) {
      const std::size_t px = i % w, py = i / w;
      const bool ink = (py / 6) % 4 == 1 && (px / 3) % 5 != 0 && px > 16 && px + 16 < w;
      for (std::size_t c = 0; c < 3; ++c) x[c * plane + i] = ink ? -1.8f : 2.0f;
    }
    const std::vector<std::int64_t> shape{1, 3, static_cast<std::int64_t>(h),
                                          static_cast<std::int64_t>(w)};
    auto want = heap->run(shape, x);
    auto got = mapped->run(shape, x);
    ASSERT_TRUE(want.has_value()) << want.error();
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->shape, want->shape);
    EXPECT_TRUE(same_bits(got->values, want->values)) << w << " x " << h;
  }
  rt.release_mapped();
}

}  // namespace
}  // namespace parimonde::ingest::onnx
