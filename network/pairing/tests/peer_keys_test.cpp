/*
 * Builds the channel between two machines from a fresh key pair on each side and a secret both
 * hold, and checks who can open what. step plays both sides: the asker uses one secret, the server
 * gets one candidate channel for each secret it holds. opens then seals on one end and opens on
 * the other, which succeeds only where keys and direction match. The remaining tests cover key
 * derivation, refused public keys and the reading of keys and secrets.
 */
#include "network/pairing/peer_keys.hpp"

#include <gtest/gtest.h>

#include "network/pairing/base64.hpp"

namespace parimonde::network::pairing {
namespace {

template <class T>
T value(Result<T> r) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return std::move(*r);
}

// All 32 bytes are the same, so equal fills give equal secrets and different fills different ones.
PeerSecret secret_of(std::uint8_t fill) {
  Key k;
  std::fill_n(k.data(), 32, fill);
  return PeerSecret{k};
}

// Sets the leading bytes and leaves the rest as a new Key has them. The list may hold at most 32.
Key key_of(std::initializer_list<std::uint8_t> head) {
  Key k;
  std::copy(head.begin(), head.end(), k.data());
  return k;
}

// The asking side's channel and the serving side's candidates for one step.
struct Step {
  Agreed asking;
  std::vector<std::pair<std::string, Agreed>> serving;
};

Step step(const PeerSecret& asked, const std::vector<std::pair<std::string, PeerSecret>>& held) {
  Offering asker = value(Offering::make());
  Offering server = value(Offering::make());
  // Both public keys are taken before the offerings are moved into as_serving and as_asking, which
  // use them up.
  const Key asker_public = asker.public_key();
  // The server's key goes through its text form and back, as it would between machines, so this
  // also exercises public_text and public_key.
  const Key server_public = value(public_key(server.public_text()));
  auto serving = value(std::move(server).as_serving(asker_public, held));
  return {value(std::move(asker).as_asking(server_public, asked)), std::move(serving)};
}

bool opens(const Agreed& from, const Agreed& to) {
  auto sealed = from.seal("hello");
  // A failed opening becomes an empty string, which differs from "hello", so a refusal and a wrong
  // text both count as not opened.
  return sealed && to.open(*sealed).value_or("") == "hello";
}

TEST(PeerKeys, BothSidesReachOneChannelEachOpeningWhatTheOtherSeals) {
  const PeerSecret s = secret_of(7);
  Step st = step(s, {{"dec-1", s}});
  ASSERT_EQ(st.serving.size(), 1u);
  const Agreed& serving = st.serving[0].second;
  EXPECT_TRUE(opens(st.asking, serving));
  EXPECT_TRUE(opens(serving, st.asking));
  EXPECT_FALSE(opens(st.asking, st.asking));  // an end never opens what it sealed
}

TEST(PeerKeys, TheOrderOfTheKeysAndTheSecretBothMatter) {
  const Key agreement = key_of({1, 2, 3});
  const Key a = key_of({4});
  const Key b = key_of({5});
  const PeerKeys keys = peer_keys(agreement, a, b, secret_of(1));
  // The two keys serve the two directions; if they were equal, an end could open its own messages.
  EXPECT_FALSE(keys.first == keys.second);
  // The asker's and the server's public keys are not interchangeable: swapping them gives other
  // keys even with the same agreement and secret.
  const PeerKeys swapped = peer_keys(agreement, b, a, secret_of(1));
  EXPECT_FALSE(keys.first == swapped.first);
  const PeerKeys other = peer_keys(agreement, a, b, secret_of(2));
  EXPECT_FALSE(keys.first == other.first);
  EXPECT_FALSE(keys.second == other.second);

  Step st = step(secret_of(1), {{"dec-1", secret_of(2)}});
  EXPECT_FALSE(opens(st.asking, st.serving[0].second));
}

TEST(PeerKeys, OneCandidateChannelASecretInDecisionOrder) {
  // Deliberately out of order, to show that the candidates are sorted by decision. The asker uses
  // the secret of dec-b, so after sorting only index 1 opens.
  const std::vector<std::pair<std::string, PeerSecret>> held = {
      {"dec-c", secret_of(3)}, {"dec-a", secret_of(1)}, {"dec-b", secret_of(2)}};
  Step st = step(secret_of(2), held);
  ASSERT_EQ(st.serving.size(), 3u);
  EXPECT_EQ(st.serving[0].first, "dec-a");
  EXPECT_EQ(st.serving[1].first, "dec-b");
  EXPECT_EQ(st.serving[2].first, "dec-c");
  EXPECT_FALSE(opens(st.asking, st.serving[0].second));
  EXPECT_TRUE(opens(st.asking, st.serving[1].second));
  EXPECT_FALSE(opens(st.asking, st.serving[2].second));

  EXPECT_TRUE(step(secret_of(2), {}).serving.empty());  // still a step, nothing opens
}

TEST(PeerKeys, TwoStepsBetweenTheSameMachinesShareNothing) {
  // The secret is the same in both steps, so only the fresh key pairs can keep the channels apart.
  const PeerSecret s = secret_of(9);
  Step first = step(s, {{"d", s}});
  Step second = step(s, {{"d", s}});
  EXPECT_FALSE(opens(first.asking, second.serving[0].second));
  EXPECT_FALSE(opens(second.asking, first.serving[0].second));
}

TEST(PeerKeys, KeysThatContributeNothingAreRefusedAndTheSecretIsWipedAllTheSame) {
  const Key zero;
  // The coordinate 1 is a point of order four on the curve. Like zero, it makes the agreement all
  // zeros whatever the other side's secret is.
  const Key order_four = key_of({1});
  for (const Key& bad : {zero, order_four}) {
    Offering o = value(Offering::make());
    // Checked first, so that the later check shows it was the refused call that used the offering
    // up.
    ASSERT_FALSE(o.spent());
    auto agreed = shared(std::move(o), bad);
    ASSERT_FALSE(agreed.has_value());
    EXPECT_EQ(agreed.error().message(),
              "the host said something unexpected: that public key contributes nothing to an exchange");
    EXPECT_TRUE(o.spent());  // NOLINT: read after the move on purpose
  }
  Offering o = value(Offering::make());
  EXPECT_FALSE(std::move(o).as_asking(zero, secret_of(1)).has_value());
}

TEST(PeerKeys, ReadingKeysAndSecrets) {
  const std::string b31 = encode(std::vector<std::uint8_t>(31, 1));
  const std::string b32 = encode(std::vector<std::uint8_t>(32, 1));
  const std::string b33 = encode(std::vector<std::uint8_t>(33, 1));
  struct Case {
    std::string text;
    const char* key;     // public_key's refusal, or "" when it reads
    const char* secret;  // PeerSecret::read's refusal, or ""
  };
  // Lengths one below and one above 32 fix the bound from both sides. A public key tells bad
  // base64 from a bad length, while a secret has one sentence for both.
  const Case cases[] = {
      {"not base64!", "that is not base64", "that is not a peer secret"},
      {b31, "that is not an X25519 public key", "that is not a peer secret"},
      {b33, "that is not an X25519 public key", "that is not a peer secret"},
      {b32, "", ""},
  };
  for (const auto& c : cases) {
    auto k = public_key(c.text);
    EXPECT_EQ(k ? std::string() : k.error().text(), c.key) << c.text;
    // A secret is read as a JSON string, so the text needs quotes here, unlike the public key
    // above.
    auto s = PeerSecret::read("\"" + c.text + "\"");
    EXPECT_EQ(s ? std::string() : s.error().text(), c.secret) << c.text;
  }
  const PeerSecret minted = value(PeerSecret::mint());
  EXPECT_EQ(value(PeerSecret::read(minted.text())), minted);
  EXPECT_FALSE(value(PeerSecret::mint()) == minted);
}

}  // namespace
}  // namespace parimonde::network::pairing
