/*
 * Checks that one holder at a time can claim a data folder. claim_data_folder() returns a claim
 * that lasts as long as the object or its process, and a refusal whose held flag tells a folder in
 * use from one that could not be prepared.
 */
#include "apps/desktop/core/single_instance.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop {
namespace {

using testing::TempFolder;

TEST(SingleInstance, ASecondClaimIsRefusedUntilTheFirstGoes) {
  TempFolder tmp;
  const auto data = tmp / "data/com.parimonde.desktop";
  {
    auto first = claim_data_folder(data);
    ASSERT_TRUE(first) << first.error().sentence;
    EXPECT_TRUE(std::filesystem::exists(data / "parimonde.lock"));

    // The second claim comes from the same process, so the lock must also exclude claims within
    // one process, not just between two.
    auto second = claim_data_folder(data);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().held);
    EXPECT_EQ(second.error().sentence, "Parimonde is already running with this workspace");
  }  // the first claim goes
  // The lock file may still be there from the first claim; the folder counts as free because
  // nobody holds it.
  EXPECT_TRUE(claim_data_folder(data));
}

TEST(SingleInstance, AKilledHolderReleasesTheFolder) {
  TempFolder tmp;
  // The pipe lets the parent wait until the child has finished its attempt; without it the parent
  // could claim the folder first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    auto claim = claim_data_folder(tmp.path());
    const char held = claim ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    // The child keeps its claim alive until it is killed and must not return into the test
    // framework.
    for (;;) pause();
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  auto while_held = claim_data_folder(tmp.path());
  EXPECT_FALSE(while_held);
  // The first half keeps error() from being read on a claim that succeeded.
  EXPECT_TRUE(!while_held && while_held.error().held);

  // SIGKILL cannot be caught, so no destructor runs in the child and the release has to come from
  // the system.
  kill(holder, SIGKILL);
  // Waiting until the child is gone makes sure its lock has been dropped before the next claim.
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(claim_data_folder(tmp.path()));
  close(ready[0]);
  close(ready[1]);
}

TEST(SingleInstance, AFolderThatCannotBeMadeIsNotAHeldClaim) {
  TempFolder tmp;
  // A plain file as the parent makes creating the folder fail, which must not be reported as
  // another running program.
  testing::write_all(tmp / "file", "x");
  auto claim = claim_data_folder(tmp / "file" / "data");
  ASSERT_FALSE(claim);
  EXPECT_FALSE(claim.error().held);
  EXPECT_NE(claim.error().sentence.find("(os error"), std::string::npos);
}

}  // namespace
}  // namespace parimonde::desktop
