// The fixed texts that feed the key exchange and the key derivations. Every installation
// that is to pair or talk with another must hold exactly these bytes: they are part of the
// protocol (docs/protocol.md) and never change. Their lengths are part of it too, and no
// two are equal.
#pragma once

#include <array>
#include <string_view>

namespace parimonde::network::pairing {

// The two identities of the password exchange: the judge is side A, the host side B.
inline constexpr std::string_view kJudgeIdentity = "parimonde judge";
inline constexpr std::string_view kHostIdentity = "parimonde host";
// Hashed before the host's message and number in its commitment.
inline constexpr std::string_view kCommitmentLabel = "parimonde commits to a number";
// Hashed before the two messages and the commitment: the salt of the key schedule.
inline constexpr std::string_view kTranscriptLabel = "parimonde handshake";
// The info texts of the five keys of a handshake; the first two also key the channels
// between judges.
inline constexpr std::string_view kToHostInfo = "parimonde sealed to host";
inline constexpr std::string_view kToJudgeInfo = "parimonde sealed to judge";
inline constexpr std::string_view kSixKeyInfo = "parimonde digits salt";
inline constexpr std::string_view kProofInfo = "parimonde host's proof";
inline constexpr std::string_view kSeatInfo = "parimonde seat of the judge";
// The info of the six-digit comparison code itself.
inline constexpr std::string_view kSixInfo = "parimonde six numbers";
// The info of a returning judge's proof of an earlier seat.
inline constexpr std::string_view kReturningInfo = "parimonde returning to seat";
// Hashed before an installation's id to make its network handle.
inline constexpr std::string_view kHandleLabel = "parimonde installation label";
// Hashed before the two public keys of a channel between judges.
inline constexpr std::string_view kPeerChannelLabel = "parimonde peered";

inline constexpr std::array<std::string_view, 13> kFixedTexts = {
    kJudgeIdentity, kHostIdentity, kCommitmentLabel, kTranscriptLabel, kToHostInfo,
    kToJudgeInfo,   kSixKeyInfo,   kProofInfo,       kSeatInfo,        kSixInfo,
    kReturningInfo, kHandleLabel,  kPeerChannelLabel};

namespace detail {

constexpr bool all_distinct() {
  for (std::size_t i = 0; i < kFixedTexts.size(); ++i)
    for (std::size_t j = i + 1; j < kFixedTexts.size(); ++j)
      if (kFixedTexts[i] == kFixedTexts[j]) return false;
  return true;
}

constexpr bool all_printable_ascii() {
  for (const auto text : kFixedTexts)
    for (const char c : text)
      if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace detail

static_assert(kJudgeIdentity.size() == 15);
static_assert(kHostIdentity.size() == 14);
static_assert(kCommitmentLabel.size() == 29);
static_assert(kTranscriptLabel.size() == 19);
static_assert(kToHostInfo.size() == 24);
static_assert(kToJudgeInfo.size() == 25);
static_assert(kSixKeyInfo.size() == 21);
static_assert(kProofInfo.size() == 22);
static_assert(kSeatInfo.size() == 27);
static_assert(kSixInfo.size() == 21);
static_assert(kReturningInfo.size() == 27);
static_assert(kHandleLabel.size() == 28);
static_assert(kPeerChannelLabel.size() == 16);
static_assert(detail::all_distinct());
static_assert(detail::all_printable_ascii());

}  // namespace parimonde::network::pairing
