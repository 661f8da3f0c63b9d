// Checks the declared C API entries against the installed ONNX Runtime: a wrong index in
// ingest/pictures/onnx_api.hpp calls the wrong function and fails (or crashes) here first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/tests/model_bytes.hpp"

namespace parimonde::ingest::onnx {
namespace {

// y = x * x, x of two rows and a free number of columns.
std::string square_model() {
  using namespace testing;
  return model({node("Mul", {"x", "x"}, {"y"})}, field(11, value_info("x", {2, -1})),
               field(12, value_info("y", {2, -1})), 13);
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
