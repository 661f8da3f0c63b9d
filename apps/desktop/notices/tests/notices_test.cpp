/*
 * Checks the notices document carried in this build and the reading behind it. The first test
 * depends on what the build really contains, so a change of linked or bundled packages can require
 * a change to its lists; the second feeds in small texts of its own.
 */
#include "apps/desktop/notices/notices.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"

namespace parimonde::desktop::notices {
namespace {

namespace json = support::json;

TEST(Notices, TheBuildsOwnDocumentInItsForm) {
  const auto first = third_party_notices();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(third_party_notices(), first);
  EXPECT_EQ(first->find('\n'), std::string::npos) << "compact";

  auto doc = json::parse(*first);
  ASSERT_TRUE(doc);
  auto top = json::Fields::of(doc->root(), "an object");
  ASSERT_TRUE(top);
  for (const char* member : {"concerns", "debian", "features", "gated", "models", "npm",
                             "stale_models", "texts", "unbundled", "undeclared_features"})
    EXPECT_NE(top->get(member), nullptr) << member;

  // What this build links and builds into the page is listed.
  const std::string& text = *first;
  // The last name needs the x delimiter, because its text contains a closing parenthesis followed
  // by a quotation mark, which would end a plain raw string early.
  for (const char* wanted :
       {R"("name":"libsqlite3-dev")", R"("name":"libcurl4-openssl-dev")", R"("name":"preact")",
        R"x("name":"ONNX Runtime (libonnxruntime.so.1)")x"})
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
  EXPECT_EQ(text.find(R"("name":"libgtest-dev")"), std::string::npos) << "tests only";
  EXPECT_EQ(text.find(R"("name":"vitest")"), std::string::npos) << "page tests only";
  // Members in order of their names, as the stored document has them.
  EXPECT_EQ(text.rfind(R"({"concerns":)", 0), 0u) << text.substr(0, 40);
}

TEST(Notices, AStoredTextThatIsNotJsonIsASentence) {
  const auto read = read_notices("{\"concerns\": [");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("the third-party notices could not be read: "))
      << read.error();
  // The members stay as b, then a: reading drops the spaces but does not sort, so the order of
  // names comes from the stored text.
  EXPECT_EQ(read_notices(R"({"b": 1,  "a": [true]})"), R"({"b":1,"a":[true]})");
}

}  // namespace
}  // namespace parimonde::desktop::notices
