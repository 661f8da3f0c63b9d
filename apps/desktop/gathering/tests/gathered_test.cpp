/*
 * Checks the state a window shares between decisions: the secrets and connections of joined hosts,
 * the machines awaited and the machines forgotten. Connections are played by handles that share an
 * int's reference count, so a weak pointer shows when the last one is dropped. Each part sits
 * behind its own lock, and the poisoned cases break one lock at a time to see what the calls still
 * do without it.
 */
#include "apps/desktop/gathering/gathered.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "apps/desktop/gathering/view.hpp"

namespace parimonde::desktop::gathering {
namespace {

// A connection stand-in: the handle shares `owner`'s count, so the owner's weak pointer
// tells when the last holder let go. It is never dereferenced.
std::shared_ptr<Join> stand_in(const std::shared_ptr<int>& owner) {
  // The aliasing constructor shares ownership with `owner` but stores the cast address, so no Join
  // is ever created or destroyed.
  return std::shared_ptr<Join>(owner, reinterpret_cast<Join*>(owner.get()));
}

// Secrets made from different `b` differ in their first byte, which is enough to compare them.
PeerSecret secret_of(std::uint8_t b) {
  PeerSecret s;
  s.bytes.data()[0] = b;
  return s;
}

TEST(Joined, ASecondAdmissionReplacesTheSecretAndReleasesTheFirstConnection) {
  Gathered gathered;
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> first_alive = first;
  remember_joined(gathered, "dec-1", secret_of(1));
  joined_over(gathered, "dec-1", stand_in(first));
  // From here the stored handle alone keeps the count above zero, so the weak pointer expires
  // exactly when the second admission overwrites it.
  first.reset();
  EXPECT_FALSE(first_alive.expired());

  auto second = std::make_shared<int>(2);
  remember_joined(gathered, "dec-1", secret_of(2));
  joined_over(gathered, "dec-1", stand_in(second));
  EXPECT_TRUE(first_alive.expired());
  EXPECT_EQ(host_of(gathered, "dec-1").get(), stand_in(second).get());
  EXPECT_EQ(host_of(gathered, "dec-2"), nullptr);

  // Added last but expected first: the copy comes in order of decision, and dec-1 appears once,
  // with its second secret.
  remember_joined(gathered, "dec-0", secret_of(0));
  const auto secrets = gathered.peer_secrets.copy();
  ASSERT_EQ(secrets.size(), 2u);
  EXPECT_EQ(secrets[0].first, "dec-0");
  EXPECT_EQ(secrets[1].first, "dec-1");
  EXPECT_EQ(secrets[1].second, secret_of(2));
}

TEST(Joined, PoisonedLocksStoreNothingAndReadAsNothing) {
  Gathered gathered;
  remember_joined(gathered, "dec-1", secret_of(1));
  (*gathered.peer_secrets.lock()).poison();
  EXPECT_TRUE(gathered.peer_secrets.copy().empty());

  auto owner = std::make_shared<int>(1);
  std::weak_ptr<int> alive = owner;
  (*gathered.joined.lock()).poison();
  // The handle cannot be stored, so it has to be let go here; once `owner` is reset too, nothing
  // may keep the count alive.
  joined_over(gathered, "dec-1", stand_in(owner));
  owner.reset();
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(host_of(gathered, "dec-1"), nullptr);
}

TEST(Expect, TakesTheMachineOutOfForgottenAndReplacesThePlaceholderOfItsName) {
  Gathered gathered;
  ASSERT_TRUE(expect_machine(gathered, "dec-1", "Studio"));
  (*gathered.forgotten.lock())->operator[]("dec-1") = {"id-studio", "id-other"};
  // The real id arrives under the promised name. It leaves the forgotten set, where id-other
  // stays, and takes the place of the placeholder, so Studio is awaited once.
  expect(gathered, "dec-1", {"Studio", "id-studio"});
  EXPECT_EQ((*gathered.forgotten.lock())->at("dec-1"),
            (std::set<std::string, std::less<>>{"id-other"}));
  const auto view = corpus_view(gathered, "dec-1");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->awaiting, (std::vector<Instance>{{"Studio", "id-studio"}}));
}

TEST(Expect, APoisonedForgottenLockStillExpectsAndAPoisonedLedgerExpectsNothing) {
  Gathered gathered;
  (*gathered.forgotten.lock()).poison();
  expect(gathered, "dec-1", {"Ada", "id-ada"});
  // Taking the machine out of the forgotten set and awaiting it are separate steps, so failing at
  // the first does not prevent the second.
  EXPECT_EQ((*gathered.gatherings.lock())->at("dec-1").awaiting().size(), 1u);
  (*gathered.gatherings.lock()).poison();
  expect(gathered, "dec-1", {"Bo", "id-bo"});
  const auto view = corpus_view(gathered, "dec-1");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().message(), support::kPoisoned);
}

}  // namespace
}  // namespace parimonde::desktop::gathering
