// The judge's checks of answers, and the deadline of each ask.
#include <gtest/gtest.h>

#include "network/join/checks.hpp"
#include "network/join/client.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "support/sha256.hpp"

namespace parimonde::network::join {
namespace {

using namespace std::chrono_literals;
using comparators::serve::Ask;

// Pins down the wording and limits of the judge's checks: which refusals pass on, when content
// counts as what was asked for, how bad base64 is reported, how long an ask may take and which
// addresses a request accepts. The tests call the functions directly, without a host, and mostly
// compare whole errors, so a reworded sentence fails here.
std::string hash_of(std::string_view bytes) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

TEST(Unproven, OnlyAKnownSentenceByteForBytePassesOn) {
  for (const auto known : kKnownRefusals) {
    EXPECT_EQ(unproven(known), NetworkError::refused(std::string(known)));
    // One extra byte is enough: the text no longer equals a known sentence, and `kTurnedDown`
    // takes its place.
    for (const auto* changed : {" ", ".", "\n"})
      EXPECT_EQ(unproven(std::string(known) + changed),
                NetworkError::refused(std::string(kTurnedDown)))
          << known << changed;
  }
  // Differs from the known sentence only in its capital P. The index 4 below ties this test to the
  // order of `kKnownRefusals`.
  EXPECT_EQ(unproven("Pair first: this host does not know you").text(), kTurnedDown);
  EXPECT_EQ(unproven("").text(), kTurnedDown);
  EXPECT_EQ(unproven(kKnownRefusals[4]).message(),
            "the host refused: pair first: this host does not know you");
}

TEST(Verified, TheContentMustBeWhatWasAskedFor) {
  const std::string bytes = "the content of a file";
  const std::string hash = hash_of(bytes);
  const std::string text = pairing::encode(pairing::as_bytes(bytes));
  EXPECT_EQ(verified(hash, hash, text), bytes);

  // The bytes are the right ones here; the wrong name sent beside them is enough to fail.
  const std::string other = hash_of("another");
  EXPECT_EQ(verified(hash, other, text).error(),
            NetworkError::unexpected("asked for " + hash + " and was sent " + other));

  std::string altered = bytes;
  altered[0] = 'T';
  EXPECT_EQ(verified(hash, hash, pairing::encode(pairing::as_bytes(altered))).error(),
            NetworkError::unexpected("the bytes sent as " + hash + " are not that content"));

  // Digests compare as lower-case text: an upper-case hash asked for never passes.
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(verified(upper, upper, text));
  EXPECT_EQ(verified(hash, hash, "@@@@").error(),
            NetworkError::unexpected("Invalid symbol 64, offset 0."));
}

TEST(Decode, StandardBase64AndTheFourSentences) {
  for (const std::string& bytes :
       std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string(1000, '\xff')}) {
    auto got = decode(pairing::encode(pairing::as_bytes(bytes)));
    ASSERT_TRUE(got) << bytes;
    EXPECT_EQ(*got, bytes);
  }
  // Symbols are reported by character code, offsets from the start of the whole text: 400 + 2
  // gives 402. Five symbols leave one over after a group of four, too few bits for a byte. In
  // "QR==" the R stands for 17, binary 010001, whose last four bits belong to no byte and must be
  // zero; "QUJ=" fails likewise on the last two bits of J.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"QUJ*", "Invalid symbol 42, offset 3."},
      {std::string(400, 'Q') + "QU J", "Invalid symbol 32, offset 402."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QUJDR", "Invalid input length: 5"},
      {"QUJDRQ==R", "Invalid symbol 61, offset 6."},
      {"QQ", "Invalid padding"},
      {"QUJDRQ=", "Invalid padding"},
      {"QUI===", "Invalid padding"},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& [text, sentence] : faults) {
    auto got = decode(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), NetworkError::unexpected(sentence)) << text;
  }
}

TEST(Patience, EachAskHasTheDeadlineOfItsKind) {
  const Patience p;
  // The size adds one second per 16384 bytes to a base of 30 s, or of 600 s for a blob or a
  // survey: a peer's 32768 bytes give 30 + 2. One byte comes to 61035.16 ns, cut to whole
  // nanoseconds.
  const struct {
    Ask ask;
    std::size_t bytes;
    Duration deadline;
  } cases[] = {
      {Ask{Ask::Next{"d", "j", {}}}, 0, 30s},      {Ask{Ask::Blob{"l", "h"}}, 16384, 601s},
      {Ask{Ask::Peer{"d", "h"}}, 32768, 32s},      {Ask{Ask::Surveyed{"d", {}}}, 8192, 600500ms},
      {Ask{Ask::Standing{"d"}}, 1, 30s + 61035ns},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.answering(c.ask, c.bytes), c.deadline) << c.ask.kind_name();
}

TEST(Client, AddressesARequestCanGoTo) {
  auto pair = client();
  ASSERT_TRUE(pair);
  const struct {
    std::string url;
    std::string host;
    std::uint16_t port;
  } good[] = {
      {"http://127.0.0.1:8080/pair", "127.0.0.1", 8080},
      {"http://[::1]:9/ask", "::1", 9},
      {"http://[fe80::1%25eth0]:80/ask", "fe80::1%eth0", 80},
      {"http://judge.local:65535/ask", "judge.local", 65535},
  };
  for (const auto& g : good) {
    const auto p = pair->http->post(g.url, {}, "");
    EXPECT_FALSE(p.fault) << g.url;
    EXPECT_EQ(p.host, g.host);
    EXPECT_EQ(p.port, g.port);
  }
  // In turn: a scheme other than http, no port, a port above 65535, an unclosed bracket, an empty
  // host.
  for (const auto* bad :
       {"https://h:1/ask", "http://h/ask", "http://h:70000/ask", "http://[::1/x", "http://:80/ask"})
    EXPECT_TRUE(pair->http->post(bad, {}, "").fault) << bad;
  // A bad source address fails in `client` itself, before there is a request to carry a fault.
  Settings nowhere;
  nowhere.source = "not an address";
  EXPECT_EQ(client(nowhere).error().kind(), NetworkError::Kind::CannotReach);
}

}  // namespace
}  // namespace parimonde::network::join
