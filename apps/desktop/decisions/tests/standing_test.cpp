// How two hand-picked candidates stand: the relation both ways round, its kind and the
// witness chain, written as the pair-standing answer.
#include "apps/desktop/decisions/standing.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/judging_fixture.hpp"

namespace parimonde::desktop::decisions {
namespace {

class Standing : public testing::Judging {
 protected:
  std::string standing(const std::string& a, const std::string& b) {
    auto out = pair_standing(store(), "dec-1", a, b);
    return out ? json_text(*out) : "refused " + out.error().message();
  }
};

TEST_F(Standing, DirectInferredUnknownAndSwapped) {
  add_candidate("dec-1", "c-d");
  EXPECT_EQ(standing("c-a", "c-b"), R"({"relation":"UNKNOWN","witness":null})");
  EXPECT_EQ(standing("c-a", "c-a"), R"({"relation":"EQUIVALENT","kind":"DIRECT","witness":null})");

  answer("ev-1", "c-a", "c-b", "c-a");
  answer("ev-2", "c-b", "c-c", "c-b");
  const std::string ab = R"({"from":"c-a","to":"c-b","event":"ev-1","context":null,)"
                         R"("equivalent":false})";
  const std::string bc = R"({"from":"c-b","to":"c-c","event":"ev-2","context":null,)"
                         R"("equivalent":false})";
  EXPECT_EQ(standing("c-a", "c-b"),
            R"({"relation":"GREATER","kind":"DIRECT","witness":[)" + ab + "]}");
  EXPECT_EQ(standing("c-b", "c-a"),
            R"({"relation":"LESS","kind":"DIRECT","witness":[)" + ab + "]}");
  EXPECT_EQ(standing("c-c", "c-a"),
            R"({"relation":"LESS","kind":"INFERRED","witness":[)" + ab + "," + bc + "]}");
  EXPECT_EQ(standing("c-a", "c-d"), R"({"relation":"UNKNOWN","witness":null})");

  answer("ev-3", "c-a", "c-c", "c-c");
  EXPECT_EQ(standing("c-a", "c-c"), R"({"relation":"CONFLICTED","witness":null})");
}

TEST_F(Standing, ACandidateOutsideTheGraphIsTheKernelsRefusalUnprefixed) {
  ASSERT_TRUE(store::Candidates(workspace()).set_archived("c-c", true));
  EXPECT_EQ(standing("c-c", "c-a"), "refused candidate c-c is not part of this decision");
  EXPECT_EQ(standing("c-a", "c-zz"), "refused candidate c-zz is not part of this decision");
}

}  // namespace
}  // namespace parimonde::desktop::decisions
