// Which machines a hosted decision's corpus waits for: the judges' machines as they join
// and as hosting starts again, less those the host's user went ahead without.
#include <gtest/gtest.h>

#include "apps/desktop/gathering/contribute.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"

namespace parimonde::desktop::gathering::testing {
namespace {

using hosting::testing::refusal;

class Expecting : public hosting::testing::Hosting {
 protected:
  std::vector<Instance> awaiting() {
    const auto view = corpus_view(*gathered, "d1");
    EXPECT_TRUE(view);
    return view ? view->awaiting : std::vector<Instance>{};
  }
  const Instance first{"Studio", "inst-a"};
  const Instance second{"Studio", "inst-b"};
  const comparators::Judge one = hosting::testing::judge("j-a", {comparators::Sense::Text});
  const comparators::Judge two = hosting::testing::judge("j-b", {comparators::Sense::Text});
};

TEST_F(Expecting, OfTwoMachinesOfOneNameOnlyTheOneLetGoByIdStaysLetGoUntilItJoinsAgain) {
  ASSERT_EQ(refusal(join(one, "d1", first)), "(recorded)");
  ASSERT_EQ(refusal(join(two, "d1", second)), "(recorded)");
  EXPECT_EQ(awaiting(), (std::vector<Instance>{first, second}));

  const auto view = forget_machine(*gathered, "d1", first.id);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->awaiting, std::vector<Instance>{second});

  // Hosting stops (every seated machine let go) and starts again: it waits for the seated
  // machines, less the one gone without.
  (*gathered->gatherings.lock())->at("d1").stop_waiting(second.id);
  ASSERT_TRUE(hosted->offer("d1", "Which one"));
  EXPECT_EQ(awaiting(), std::vector<Instance>{second});

  // Its judge joining anew makes it awaited again, and hosting again keeps it so.
  ASSERT_EQ(refusal(join(one, "d1", first)), "(recorded)");
  EXPECT_EQ(awaiting(), (std::vector<Instance>{first, second}));
  EXPECT_FALSE((*gathered->forgotten.lock())->at("d1").contains(first.id));
  ASSERT_TRUE(hosted->offer("d1", "Which one"));
  EXPECT_EQ(awaiting(), (std::vector<Instance>{first, second}));
}

TEST_F(Expecting, AForgottenPlaceholderIsRecordedByItsPromisedId) {
  ASSERT_TRUE(expect_machine(*gathered, "d1", "Studio"));
  ASSERT_TRUE(expect_machine(*gathered, "d1", "Studio"));
  EXPECT_EQ(awaiting(), (std::vector<Instance>{{"Studio", "promised:Studio"}}));
  const auto view = forget_machine(*gathered, "d1", "promised:Studio");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->awaiting.empty());
  EXPECT_EQ((*gathered->forgotten.lock())->at("d1"),
            (std::set<std::string, std::less<>>{"promised:Studio"}));

  // Unknown ids and new decisions are let go too, and a broken lock says so.
  ASSERT_TRUE(forget_machine(*gathered, "fresh", "nobody"));
  EXPECT_TRUE((*gathered->forgotten.lock())->at("fresh").contains("nobody"));
  (*gathered->gatherings.lock()).poison();
  const auto broken = forget_machine(*gathered, "d1", "inst-a");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), support::kPoisoned);
}

}  // namespace
}  // namespace parimonde::desktop::gathering::testing
