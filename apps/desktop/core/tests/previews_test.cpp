/*
 * The previews folder is shared by the whole process and can be named once: it reads as none
 * before that, and a later naming changes nothing.
 */
#include "apps/desktop/core/previews.hpp"

#include <gtest/gtest.h>

namespace parimonde::desktop::previews {
namespace {

TEST(PreviewsFolder, NoneUntilNamedAndTheFirstNamingStays) {
  // This holds only while nothing earlier in the same process has named the folder.
  EXPECT_EQ(folder(), std::nullopt);
  set_folder("/cache/first");
  set_folder("/cache/second");
  EXPECT_EQ(folder(), std::filesystem::path("/cache/first"));
}

}  // namespace
}  // namespace parimonde::desktop::previews
