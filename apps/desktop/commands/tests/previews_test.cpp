#include "apps/desktop/commands/previews.hpp"

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <vips/vips.h>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/commands/tests/minimal_dng.hpp"
#include "apps/desktop/commands/tests/workspace_fixture.hpp"
#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "store/candidates.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;

class DerivePreviews : public testing::WorkspaceFixture {
 protected:
  DerivePreviews() {
    add_candidate("dec-1", "cand-a");
    desktop::previews::set_folder(cache_home / "cache");
  }

  void add_item(const std::string& id, const fs::path& path, const char* kind,
                const std::optional<std::string>& checksum) {
    run("INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, position, "
        "created_at) VALUES (?1, 'cand-a', ?2, ?3, ?4, 'PRIMARY', 0, 1)",
        id, path.string(), checksum, std::string(kind));
  }
  // The process's previews folder is named once; every case of this file shares it.
  static inline const desktop::testing::TempFolder cache_home;
  const fs::path cache = cache_home / "cache";

  std::string derive() {
    Router router(shipped_table(), managed, events);
    std::promise<Reply> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(router.dispatch_text("derive_previews", R"({"decision":"dec-1"})",
                                     [&](Reply r) { answer.set_value(std::move(r)); }));
    const Reply r = future.get();
    return r ? r->text : "refused " + r.error().sentence();
  }
};

const std::string kSum(64, 'a');
const std::string kOther(64, 'b');

TEST_F(DerivePreviews, NothingWantedCreatesNoFolder) {
  std::ofstream(tmp / "a.dng") << "raw";
  add_item("m-video", tmp / "a.dng", "VIDEO", kSum);
  add_item("m-unsummed", tmp / "a.dng", "IMAGE", std::nullopt);
  add_item("m-jpeg", tmp / "a.jpg", "IMAGE", kOther);
  EXPECT_EQ(derive(), "0");
  EXPECT_FALSE(fs::exists(cache / "previews"));
  // Without a previews folder nothing is looked at.
  add_item("m-raw", tmp / "a.dng", "IMAGE", kSum);
  EXPECT_EQ(previews::derive(*state->store, "dec-1", std::nullopt).value(), 0u);
  EXPECT_FALSE(fs::exists(cache / "previews"));
}

TEST_F(DerivePreviews, AnExistingPreviewStaysAndAnUnreadableRawGetsNone) {
  std::ofstream(tmp / "kept.nef") << "raw";
  std::ofstream(tmp / "broken.dng") << "this is no camera file";
  add_item("m-kept", tmp / "kept.nef", "IMAGE", kSum);
  add_item("m-broken", tmp / "broken.dng", "IMAGE", kOther);
  fs::create_directories(cache / "previews");
  std::ofstream(cache / "previews" / (kSum + ".jpg")) << "earlier";
  EXPECT_EQ(derive(), "0");
  std::ifstream in(cache / "previews" / (kSum + ".jpg"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
  EXPECT_FALSE(fs::exists(cache / "previews" / (kOther + ".jpg")));
  // A checksum that is not the recorded form never names a file.
  EXPECT_FALSE(previews::develop(tmp / "kept.nef", cache / "previews", "../escape"));
}

// A small real JPEG, as a camera embeds one.
std::string small_jpeg() {
  static const bool started = VIPS_INIT("previews_test") == 0;
  EXPECT_TRUE(started);
  VipsImage* image = nullptr;
  EXPECT_EQ(vips_black(&image, 16, 16, "bands", 3, nullptr), 0);
  void* out = nullptr;
  size_t length = 0;
  EXPECT_EQ(vips_jpegsave_buffer(image, &out, &length, nullptr), 0);
  g_object_unref(image);
  std::string jpeg(static_cast<const char*>(out), length);
  g_free(out);
  return jpeg;
}

TEST_F(DerivePreviews, TheJpegARawFileEmbedsBecomesItsPreviewOnce) {
  const std::string jpeg = small_jpeg();
  std::ofstream(tmp / "shot.dng", std::ios::binary) << testing::minimal_dng(jpeg);
  const std::string sum(64, 'c');
  add_item("m-raw", tmp / "shot.dng", "IMAGE", sum);
  EXPECT_EQ(derive(), "1");
  std::ifstream in(cache / "previews" / (sum + ".jpg"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), jpeg);
  EXPECT_EQ(derive(), "0") << "an existing preview is left alone";
}

}  // namespace
}  // namespace parimonde::desktop::commands
