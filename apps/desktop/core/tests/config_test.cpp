/*
 * Checks the text of the content security policy, built with and without an HTTP origin for the
 * file channel. The origin may appear in the connect, image and media directives, and the
 * remaining directives checked here must be the same in both policies.
 */
#include "apps/desktop/core/config.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::desktop::config {
namespace {

// The file channel's HTTP origin is admitted exactly where the channel's scheme is, after it.
TEST(ContentSecurityPolicy, AdmitsTheFileChannelsHttpOriginBesideItsScheme) {
  const std::string with = content_security_policy("http://127.0.0.1:41234");
  // Each string runs up to its closing semicolon, so an extra source in a directive would fail the
  // search. In media-src the origin comes before data:, which shows it follows the scheme and is
  // not appended at the end.
  for (const char* directive :
       {"connect-src 'self' ipc: http://ipc.localhost asset: http://127.0.0.1:41234; ",
        "img-src 'self' data: asset: http://127.0.0.1:41234; ",
        "media-src 'self' asset: http://127.0.0.1:41234 data:; "})
    EXPECT_NE(with.find(directive), std::string::npos) << directive;
  EXPECT_EQ(with.find("asset.localhost"), std::string::npos);

  // An empty origin must leave no gap or stray space: asset: is followed directly by the semicolon
  // or by data:.
  const std::string without = content_security_policy("");
  for (const char* directive : {"connect-src 'self' ipc: http://ipc.localhost asset:; ",
                                "img-src 'self' data: asset:; ", "media-src 'self' asset: data:; "})
    EXPECT_NE(without.find(directive), std::string::npos) << directive;
  EXPECT_EQ(without.find("127.0.0.1"), std::string::npos);
  for (const std::string& policy : {with, without})
    for (const char* fixed : {"default-src 'self'; ", "script-src 'self'; ", "style-src 'self'; ",
                              "object-src 'none'; ", "worker-src 'none'"})
      EXPECT_NE(policy.find(fixed), std::string::npos) << fixed;
}

}  // namespace
}  // namespace parimonde::desktop::config
