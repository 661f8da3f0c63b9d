/*
 * Checks the page built into the program through the lookups that serve it: files by path, the
 * bridge script, media types and the test for the page's own addresses. The tests that read
 * embedded content call register_resources first, so it has to bear repeated calls when they share
 * one process. The media type and address tests skip that step and compare plain strings against
 * tables of cases.
 */
#include "apps/desktop/shell/resources.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "apps/desktop/shell/app_scheme.hpp"
#include "apps/desktop/shell/web_view.hpp"

namespace parimonde::desktop::shell {
namespace {

// Takes over the caller's reference: the bytes are copied out by size, then released, so `bytes`
// must not be used afterwards.
std::string text_of(GBytes* bytes) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data, size);
  g_bytes_unref(bytes);
  return out;
}

// The page as embedded must be whole: the document and every file it refers to.
TEST(EmbeddedPage, HoldsTheDocumentAndEveryFileItRefersTo) {
  register_resources();
  GBytes* index = page_file("/index.html");
  ASSERT_NE(index, nullptr);
  std::string html = text_of(index);
  EXPECT_NE(html.find("<main id=\"app\""), std::string::npos);
  EXPECT_EQ(html.find("style="), std::string::npos) << "inline styles break the policy";

  // Group 1 is the path handed to page_file, so src="/a.js" looks up /a.js; a reference without a
  // leading slash is not checked.
  std::regex ref(R"re((?:src|href)="(/[^"]+)")re");
  int found = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it) {
    std::string path = (*it)[1];
    GBytes* file = page_file(path);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_GT(g_bytes_get_size(file), 0u) << path;
    g_bytes_unref(file);
    ++found;
  }
  // Without this count, a pattern that matched nothing would let the loop pass unnoticed.
  EXPECT_GE(found, 2) << "the page's script and stylesheet";
}

TEST(EmbeddedPage, FindsNothingOutsideThePage) {
  register_resources();
  for (const char* path : {"", "index.html", "/missing.html", "/../shell/bridge.js",
                           "/assets/../../shell/bridge.js"}) {
    GBytes* file = page_file(path);
    EXPECT_EQ(file, nullptr) << path;
    if (file) g_bytes_unref(file);
  }
}

TEST(EmbeddedPage, BridgeScriptIsEmbedded) {
  register_resources();
  EXPECT_NE(bridge_script().find("__PARIMONDE__"), std::string::npos);
}

TEST(PageMediaType, FollowsTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Only the last extension decides, so .js.map is JSON, and a name without one falls back to
  // plain bytes.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-a1.js", "text/javascript; charset=utf-8"},
      {"/assets/index-a1.js.map", "application/json"},
      {"/assets/index-b2.css", "text/css; charset=utf-8"},
      {"/mark.png", "image/png"},
      {"/data.json", "application/json"},
      {"/blob", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_media_type(c.path), c.type) << c.path;
}

TEST(IsPageAddress, AdmitsOnlyThePagesOwnOrigin) {
  struct Case {
    const char* uri;
    bool page;
  };
  // The localhost.example row fails a bare prefix comparison that leaves out the slash after the
  // host.
  const Case cases[] = {
      {"parimonde://localhost/index.html", true},
      {"parimonde://localhost/assets/index-a1.js", true},
      {"parimonde://localhost/", true},
      {"parimonde://localhost.example/index.html", false},
      {"parimonde://other/index.html", false},
      {"asset://localhost/%2Fetc%2Fhosts", false},
      {"file:///etc/hostname", false},
      {"https://example.invalid/", false},
      {"about:blank", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_page_address(c.uri), c.page) << (c.uri ? c.uri : "null");
}

}  // namespace
}  // namespace parimonde::desktop::shell
