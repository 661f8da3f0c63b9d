/*
 * Checks that base64 is written with fill and that only the exact text the encoder would write is
 * read back. The refusals are tried on short texts and again at the end of long ones, and then
 * fixed is held to 32 bytes.
 */
#include "network/pairing/base64.hpp"

#include <gtest/gtest.h>

#include "network/pairing/crypto.hpp"
#include "network/pairing/tests/hex.hpp"

namespace parimonde::network::pairing {
namespace {

TEST(Base64, EncodesWithFillAndReadsOnlyTheCanonicalForm) {
  EXPECT_EQ(encode(as_bytes("")), "");
  EXPECT_EQ(encode(as_bytes("f")), "Zg==");
  EXPECT_EQ(encode(as_bytes("fo")), "Zm8=");
  EXPECT_EQ(encode(as_bytes("foobar")), "Zm9vYmFy");
  // The bits 11111011 11111111 split into 62, 63 and 60, which are "+", "/" and "8"; this reaches
  // both characters that differ in the URL alphabet.
  EXPECT_EQ(encode(as_bytes("\xfb\xff")), "+/8=");

  struct Case {
    const char* text;
    const char* bytes;  // nullptr: refused
  };
  // In "AB==" the B stands for 1, so its low four bits are 0001 where the encoder leaves zeros;
  // "Zm9=" ends in 61, whose low two bits are 01.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9vYmFy", "foobar"},
      {"+/8=", "\xfb\xff"},
      {"Zg", nullptr},
      {"Zm8", nullptr},  // fill missing
      {"AB==", nullptr},
      {"Zm9=", nullptr},  // leftover bits set
      {"Zm9v\nYmFy", nullptr},
      {"Zm9v\r\n", nullptr},  // line breaks
      {" Zm9v", nullptr},
      {"Zm9v ", nullptr},
      {"Zm 9v", nullptr},
      {"Zm9v\t", nullptr},
      {"Zg=", nullptr},
      {"Zg===", nullptr},
      {"Z===", nullptr},
      {"Zg=A", nullptr},
      {"-_8=", nullptr},  // the URL alphabet
  };
  // Long texts take another road through the same rules.
  const std::string long_bytes(150, '\xa7');
  const std::string long_text = encode(as_bytes(long_bytes));
  // 196 is a multiple of four, so the cut falls between groups and each ending added below is read
  // as a group of its own.
  const std::string tail = long_text.substr(0, 196);  // 147 bytes; four characters to add
  ASSERT_EQ(long_text.size(), 200u);
  ASSERT_EQ(*decode(long_text), long_bytes);
  // Most faults sit in the last group. The two cut at 100 put a line break and a fill in the
  // middle; the fill replaces two characters, so that text keeps its length of 200.
  const std::string long_cases[] = {
      tail + "Zg",
      tail + "Zm8",
      tail + "AB==",
      tail + "Zm9=",
      tail.substr(0, 100) + "\n" + tail.substr(100) + "Zg==",
      tail + "Zg= ",
      tail + " Zg=",
      tail + "Z===",
      tail + "Zg=A",
      tail + "-_8=",
      tail.substr(0, 100) + "==" + tail.substr(102) + "Zg==",
  };
  for (const auto& text : long_cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode(text).error(), NetworkError::unexpected("that is not base64"));
  }
  for (const char* end : {"Zg==", "Zm8=", "Zm9v", "+/8="}) {
    auto got = decode(tail + end);
    ASSERT_TRUE(got) << end;
    EXPECT_EQ(*got, long_bytes.substr(0, 147) + *decode(end));
    // Encoding the result again must give the same text, so no second spelling was accepted.
    EXPECT_EQ(encode(as_bytes(*got)), tail + end);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decode(c.text);
    // Expected bytes of "" mean an empty result and not a refusal, which is marked by nullptr.
    if (c.bytes) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.bytes);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), NetworkError::unexpected("that is not base64"));
    }
  }
}

TEST(Base64, FixedTakesThirtyTwoBytesOnly) {
  const std::string key(32, '\x5a');
  auto good = fixed(encode(as_bytes(key)));
  ASSERT_TRUE(good);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(good->data()), 32), key);

  struct Case {
    std::string text;
    const char* sentence;
  };
  // 31, 32 and 33 bytes each encode to 44 characters, so the length of the text cannot tell them
  // apart and the decoded bytes must be counted. Cutting the good text to 43 drops its one fill
  // character, which makes it bad base64 before any count.
  const Case cases[] = {
      {"", "that is not thirty-two bytes"},
      {encode(as_bytes(std::string(31, 'k'))), "that is not thirty-two bytes"},
      {encode(as_bytes(std::string(33, 'k'))), "that is not thirty-two bytes"},
      {encode(as_bytes(std::string(300, 'k'))), "that is not thirty-two bytes"},
      {encode(as_bytes(key)).substr(0, 43), "that is not base64"},
      {std::string(60, '!'), "that is not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = fixed(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), NetworkError::unexpected(c.sentence));
  }
}

}  // namespace
}  // namespace parimonde::network::pairing
