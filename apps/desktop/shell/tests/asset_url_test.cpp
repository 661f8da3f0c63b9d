/*
 * Checks that asset_url and asset_path undo each other for absolute paths, and that asset_path
 * gives nothing for an address it refuses. The first test goes from path to address and back; the
 * second feeds handwritten addresses to asset_path alone, which reaches spellings and broken
 * escapes that the round trip does not.
 */
#include "apps/desktop/shell/asset_url.hpp"

#include <gtest/gtest.h>

namespace parimonde::desktop::shell {
namespace {

TEST(AssetUrl, RoundTripsPathsWithSpacesAndNonAscii) {
  const char* paths[] = {
      "/home/ada/Pictures/a b.png",
      "/home/ada/Bilder/Straße am Meer/ü.jpg",
      "/tmp/100% sure#1?.txt",
      "/data/日本語/ファイル.mp4",
      "/",
  };
  for (const char* p : paths) {
    std::string url = asset_url(p);
    EXPECT_EQ(url.find(' '), std::string::npos) << url;
    auto back = asset_path(url);
    ASSERT_TRUE(back) << url;
    EXPECT_EQ(*back, p);
  }
  // The same bytes encodeURIComponent gives in the page.
  EXPECT_EQ(asset_url("/a b/ü"), "asset://localhost/%2Fa%20b%2F%C3%BC");
}

TEST(AssetPath, RefusesWhatIsNotAnAssetAddressOfAnAbsolutePath) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // The slash after the host only separates: "/%2Fetc%2Fhosts" leaves "/etc/hosts", while
  // "/etc%2Fhosts" leaves the relative "etc/hosts" and is refused.
  const Case cases[] = {
      {"asset://localhost/%2Fetc%2Fhosts", "/etc/hosts"},
      {"asset://localhost/%2fetc%2fhosts", "/etc/hosts"},    // lower-case escapes
      {"asset://localhost/%2Fa%2Fb.mp4?t=3#x", "/a/b.mp4"},  // query and fragment cut
      {"asset://localhost//etc/hosts", "/etc/hosts"},        // literal slashes
      {"asset://localhost/etc%2Fhosts", std::nullopt},       // not absolute
      {"asset://localhost/", std::nullopt},
      {"asset://elsewhere/%2Fetc%2Fhosts", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"asset://localhost/%2Fa%2", std::nullopt},  // cut escape
      {"asset://localhost/%2Fa%zz", std::nullopt},
      {"asset://localhost/%2Fa%00b", std::nullopt},  // NUL byte
  };
  for (const Case& c : cases) EXPECT_EQ(asset_path(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace parimonde::desktop::shell
