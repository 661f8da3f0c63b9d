/*
 * Derives the sealing keys of a channel between two judges from a one-time X25519 agreement and a
 * peer secret. An Offering is made, its public text is sent, and then as_serving or as_asking
 * consumes it: both go through shared, which wipes the secret half, and then through peer_keys, so
 * the two ends reach the same pair of keys. The serving end gets one channel for each secret it
 * was given, the asking end just one.
 */
#include "network/pairing/peer_keys.hpp"

#include <algorithm>

#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/labels.hpp"
#include "network/pairing/random.hpp"

namespace parimonde::network::pairing {

namespace {

Result<Key> random_key() {
  Key k;
  TRY(random_fill(k.span()));
  return k;
}

}  // namespace

Result<Offering> Offering::make() {
  Offering o;
  o.secret_ = TRY(random_key());
  o.public_ = x25519_base(o.secret_);
  return o;
}

std::string Offering::public_text() const { return encode(public_.span()); }

Result<Key> public_key(std::string_view text) {
  auto bytes = TRY(decode(text));
  if (bytes.size() != Key::size())
    return std::unexpected(NetworkError::unexpected(std::string(kNotPublicKey)));
  return Key(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes.data()), 32));
}

Result<Key> shared(Offering&& own, const Key& other_public) {
  auto agreed = x25519(own.secret_, other_public);
  // The parameter is a reference, so this wipes the caller's own Offering and makes its spent()
  // true.
  own.secret_ = Key();  // wiped, agreed or not
  return agreed;
}

PeerKeys peer_keys(const Key& agreement, const Key& asking_public, const Key& serving_public,
                   const PeerSecret& secret) {
  // The asking side's key goes first on both machines; hashing "own, then other" would give the
  // two ends different salts and so different keys.
  const Key salt = sha256({as_bytes(kPeerChannelLabel), asking_public.span(), serving_public.span()});
  Secret<64> ikm;
  // Bytes 0 to 31 are the agreement and 32 to 63 the peer secret; both ends must keep this order.
  std::copy_n(agreement.data(), 32, ikm.data());
  std::copy_n(secret.bytes.data(), 32, ikm.data() + 32);
  const Key prk = hkdf_extract(salt.span(), ikm.span());
  PeerKeys keys;
  hkdf_expand(prk, as_bytes(kToHostInfo), keys.first.span());
  hkdf_expand(prk, as_bytes(kToJudgeInfo), keys.second.span());
  return keys;
}

Result<std::vector<std::pair<std::string, Agreed>>> Offering::as_serving(
    const Key& asking_public, const std::vector<std::pair<std::string, PeerSecret>>& secrets) && {
  const Key own_public = public_;
  const Key agreement = TRY(shared(std::move(*this), asking_public));
  // Pointers are sorted in place of the entries, so the secrets are not copied about in memory.
  std::vector<const std::pair<std::string, PeerSecret>*> order;
  for (const auto& s : secrets) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::vector<std::pair<std::string, Agreed>> channels;
  channels.reserve(secrets.size());
  for (const auto* entry : order) {
    const auto& [decision, secret] = *entry;
    const PeerKeys keys = peer_keys(agreement, asking_public, own_public, secret);
    const Key seat = TRY(random_key());
    // The serving side seals with the second key and opens with the first, the reverse of
    // as_asking.
    channels.emplace_back(decision, Agreed(keys.second, keys.first, seat));
  }
  return channels;
}

Result<Agreed> Offering::as_asking(const Key& serving_public, const PeerSecret& secret) && {
  const Key own_public = public_;
  const Key agreement = TRY(shared(std::move(*this), serving_public));
  const PeerKeys keys = peer_keys(agreement, own_public, serving_public, secret);
  return Agreed(keys.first, keys.second, TRY(random_key()));
}

}  // namespace parimonde::network::pairing
