/*
 * Runs both ends of the pairing handshake in one process, with strings handed over where a network
 * would carry them. converse takes the judge's message to the host and the host's answer back, and
 * leaves each end with a channel. From there the tests seal a request, open it, reveal the host's
 * number and compare the digits of both ends, or spoil one value and expect one exact error. The
 * last two tests check codes and digits alone, from fixed bytes.
 */
#include "network/pairing/handshake.hpp"

#include <gtest/gtest.h>

#include "network/pairing/base64.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/tests/hex.hpp"

namespace parimonde::network::pairing {
namespace {

NetworkError unexpected(std::string_view s) { return NetworkError::unexpected(std::string(s)); }

comparators::Judge judge() {
  return {"judge-7",
          "Reviewer",
          comparators::JudgeKind::Person,
          {comparators::Sense::Text, comparators::Sense::Image},
          2};
}

// The two ends up to the host's reveal, as the steps carry them.
struct Conversation {
  KnockAnswer host;
  Knocked judge;
};

// The two codes are separate arguments so that a test can let them differ. TRY returns the first
// failure to the caller, so a conversation exists only when all three steps held.
Result<Conversation> converse(std::string_view host_code, std::string_view judge_code) {
  const Knocking knocking = TRY(Knocking::start(judge_code));
  KnockAnswer host = TRY(answer_knock(host_code, knocking.pake()));
  Knocked judge = TRY(knocking.read_answer(host.pake, host.commitment, host.proof));
  return Conversation{std::move(host), std::move(judge)};
}

TEST(Handshake, BothEndsShowTheSameDigits) {
  auto c = converse("K7Q2ZD", "K7Q2ZD");
  ASSERT_TRUE(c) << c.error().message();
  // Both texts are 44 characters for different reasons: the message is 33 bytes, a side byte and a
  // 32-byte point, which base64 writes without padding, while the commitment is 32 bytes and ends
  // in one padding sign.
  EXPECT_EQ(c->host.pake.size(), 44u);
  EXPECT_EQ(c->host.commitment.size(), 44u);

  // The judge seals its request under the new channel; the host opens it with its own.
  Request request{"dec-1", judge(), std::nullopt, c->judge.nonce_text(), std::nullopt};
  auto sealed = c->judge.channel.seal(request.serialize());
  ASSERT_TRUE(sealed);
  auto opened = c->host.answered.channel.open(*sealed);
  ASSERT_TRUE(opened);
  auto read = Request::deserialize(*opened);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, request);

  // The host works from the decision and nonce it read out of the sealed request, not from the
  // test's own copies, so equal digits also show that both values crossed the channel intact.
  auto host_digits = c->host.answered.digits(read->decision, read->nonce);
  auto reveal = c->host.answered.reveal();
  ASSERT_TRUE(host_digits && reveal);
  auto judge_digits = c->judge.digits("dec-1", *reveal);
  ASSERT_TRUE(judge_digits);
  EXPECT_EQ(*judge_digits, *host_digits);
  // Six characters are due even for a small number: 42 has to come out as 000042.
  EXPECT_EQ(host_digits->size(), 6u);
  EXPECT_EQ(host_digits->find_first_not_of("0123456789"), std::string::npos);
  // The seat keys agree, so a returning proof made at one end is taken at the other.
  EXPECT_EQ(c->judge.channel.seat(), c->host.answered.channel.seat());
}

// Codes are compared as typed, with no folding of case, so the same letters in lower case end as a
// refusal and not as a reading error.
TEST(Handshake, ALowerCaseCodeIsTheWrongCode) {
  auto c = converse("K7Q2ZD", "k7q2zd");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), NetworkError::refused(std::string(kWrongCode)));
}

TEST(Handshake, RevealsThatDoNotHold) {
  auto c = converse("K7Q2ZD", "K7Q2ZD");
  ASSERT_TRUE(c);
  // The second conversation uses the same code, yet its channel has other keys, since each
  // exchange makes its own random draws. Its reveal therefore fails to open in the first.
  auto other = converse("K7Q2ZD", "K7Q2ZD");
  ASSERT_TRUE(other);

  Key flipped = c->host.answered.number;
  // One flipped bit in the last byte is enough. The altered number is sealed with the host's real
  // channel, so it opens properly and only the comparison with the earlier commitment can refuse
  // it.
  flipped.data()[31] ^= 0x01;
  auto tampered = c->host.answered.channel.seal(Reveal::of(flipped).serialize());
  auto foreign = other->host.answered.reveal();
  auto not_reveal = c->host.answered.channel.seal(R"({"nonce":"a","nonce":"b"})");
  // AAAA is sound base64 but decodes to three bytes, so this reaches the length check and not the
  // base64 one.
  auto short_number = c->host.answered.channel.seal(R"({"nonce":"AAAA"})");
  ASSERT_TRUE(tampered && foreign && not_reveal && short_number);
  struct Case {
    const char* what;
    Sealed reveal;
    NetworkError error;
  };
  const Case cases[] = {
      {"one bit of the number", *tampered, unexpected(kDifferentNumber)},
      {"another exchange", *foreign, unexpected(kNotSealedByPeer)},
      {"nonce twice", *not_reveal, unexpected("duplicate field `nonce` at line 1 column 24")},
      {"not thirty-two bytes", *short_number, unexpected(kNotThirtyTwo)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto got = c->judge.digits("dec-1", k.reveal);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), k.error);
  }
}

TEST(Handshake, AnswersTheJudgeReadsBadly) {
  const Knocking knocking = *Knocking::start("K7Q2ZD");
  auto host = answer_knock("K7Q2ZD", knocking.pake());
  ASSERT_TRUE(host);
  // Gives base64 of n equal bytes, so a case is wrong in length or content but not in encoding. 32
  // and 33 bytes both encode to 44 characters, so only the decoded length tells them apart.
  auto bytes = [](std::size_t n) { return encode(as_bytes(std::string(n, 'c'))); };
  struct Case {
    const char* what;
    std::string pake, commitment, proof;
    NetworkError error;
  };
  // Each case spoils one field and keeps the other two from the real answer, so the error belongs
  // to that field. The judge's own message sent back is refused as a wrong code, not as a
  // malformed message.
  const Case cases[] = {
      {"a host message not base64", "!!", host->commitment, host->proof, unexpected(kNotBase64)},
      {"a 31-byte commitment", host->pake, bytes(31), host->proof, unexpected(kNotThirtyTwo)},
      {"a 33-byte commitment", host->pake, bytes(33), host->proof, unexpected(kNotThirtyTwo)},
      {"a 31-byte proof", host->pake, host->commitment, bytes(31), unexpected(kNotThirtyTwo)},
      {"a 33-byte proof", host->pake, host->commitment, bytes(33), unexpected(kNotThirtyTwo)},
      {"a proof not base64", host->pake, host->commitment, "proof", unexpected(kNotBase64)},
      {"another proof", host->pake, host->commitment, bytes(32),
       NetworkError::refused(std::string(kWrongCode))},
      {"the judge's own message", knocking.pake(), host->commitment, host->proof,
       NetworkError::refused(std::string(kWrongCode))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One Knocking serves every case: read_answer leaves it unchanged, so a refused answer does
    // not affect the next.
    auto got = knocking.read_answer(c.pake, c.commitment, c.proof);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(Handshake, TheHostRefusesWhatIsNotAJudgesMessage) {
  const Knocking knocking = *Knocking::start("K7Q2ZD");
  std::string message = *decode(knocking.pake());
  std::string wrong_side = message;
  wrong_side[0] = 'B';
  std::string not_a_point = message;
  // Bytes 1 to 32 hold the point. With all bits set the coordinate is above the field's prime, so
  // it encodes no point, while the side byte and the length stay right.
  for (std::size_t i = 1; i < 33; ++i) not_a_point[i] = '\xff';
  struct Case {
    const char* what;
    std::string pake;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"the side byte of a host", encode(as_bytes(wrong_side)), kNotPairingMessage},
      {"an invalid point", encode(as_bytes(not_a_point)), kNotPairingMessage},
      {"32 bytes", encode(as_bytes(message.substr(0, 32))), kNotPairingMessage},
      {"not base64", "A", kNotBase64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = answer_knock("K7Q2ZD", c.pake);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), unexpected(c.sentence));
    EXPECT_EQ(got.error().message(),
              "the host said something unexpected: " + std::string(c.sentence));
  }
}

TEST(Codes, ReadableAndPairingCodes) {
  // Each byte is taken modulo 36 into A to Z, then 0 to 9: 25 gives Z, 26 gives 0, 35 gives 9, 36
  // wraps to A, and 255 leaves 3, which is D.
  const std::uint8_t bytes[] = {0, 25, 26, 35, 36, 255};
  EXPECT_EQ(readable(bytes, 6), "AZ09AD");
  EXPECT_EQ(readable(bytes, 2), "AZ");
  for (int i = 0; i < 20; ++i) {
    auto code = pairing_code();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    EXPECT_EQ(code->find_first_not_of(kCodeAlphabet), std::string::npos) << *code;
  }
}

TEST(Codes, SixDigitsBindTheDecision) {
  // The three values get separate ranges, starting at 0, 100 and 200, so that mixing up two of
  // them would change the result.
  Key key, nonce, number;
  for (int i = 0; i < 32; ++i) {
    key.data()[i] = static_cast<std::uint8_t>(i);
    nonce.data()[i] = static_cast<std::uint8_t>(100 + i);
    number.data()[i] = static_cast<std::uint8_t>(200 + i);
  }
  const std::string empty = six(key, "", nonce, number);
  EXPECT_EQ(empty.size(), 6u);
  EXPECT_EQ(six(key, "", nonce, number), empty);
  EXPECT_NE(six(key, "dec-1", nonce, number), six(key, "dec-2", nonce, number));
  // HKDF-SHA256 with the six-digit key as salt over the decision's length (eight bytes,
  // big-endian), its bytes, the nonce and the number; eight bytes read big-endian, mod 10^6.
  const std::string ikm = std::string(8, '\0') +
                          std::string(reinterpret_cast<const char*>(nonce.data()), 32) +
                          std::string(reinterpret_cast<const char*>(number.data()), 32);
  std::uint8_t eight[8];
  hkdf_expand(hkdf_extract(key.span(), as_bytes(ikm)), as_bytes("parimonde six numbers"), eight);
  std::uint64_t v = 0;
  // The shift binds tighter than the or, so each byte enters at the low end: 1 and then 2 give
  // 258.
  for (const auto b : eight) v = v << 8 | b;
  // Compared as numbers, because stoull drops the leading zeros that the text keeps.
  EXPECT_EQ(std::stoull(empty), v % 1000000);
}

}  // namespace
}  // namespace parimonde::network::pairing
