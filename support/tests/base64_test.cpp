// Bytes as text: only the canonical form reads back.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include <sodium.h>

#include "support/base64.hpp"

namespace parimonde::support::base64 {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Base64, ReadsOnlyTheCanonicalForm) {
  const struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg=", std::nullopt},     // fill short
      {"Zg", std::nullopt},      // fill missing
      {"Zm9v====", std::nullopt},
      {"Zh==", std::nullopt},    // leftover bits set
      {"Zm9=", std::nullopt},
      {"Zm9v\n", std::nullopt},  // no white space
      {" Zm9v", std::nullopt},
      {"Zm-_", std::nullopt},    // the URL alphabet
      {"Z===", std::nullopt},
      {"Z\x80" "9v", std::nullopt},  // no byte above 127 (which libsodium takes for a symbol)
      {"Zm9v\xff" "Zm9", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string out = "old content";
    const bool read = decode_into(c.text, out);
    EXPECT_EQ(read ? std::optional(out) : std::nullopt, c.bytes) << c.text;
    if (!read) {
      EXPECT_EQ(out, "") << c.text;
    }
  }
}

TEST(Base64, WritesWithFillAndAppends) {
  std::string out = "k=";
  encode_into(out, bytes_of("foob"));
  EXPECT_EQ(out, "k=Zm9vYg==");
  for (std::size_t n : {0, 1, 2, 3, 4, 100}) {
    const std::string bytes(n, '\x9c');
    const std::string text = encode(bytes_of(bytes));
    EXPECT_EQ(text.size(), encoded_length(n));
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    std::string back;
    ASSERT_TRUE(decode_into(text, back));
    EXPECT_EQ(back, bytes);
  }
  std::uint8_t two[2];
  EXPECT_EQ(decode_to("Zm8=", two), 2u);
  EXPECT_EQ(decode_to("Zm9v", two), std::nullopt);  // does not fit
}

// The long texts take other code than the short ones (a table, or vector steps where the
// processor has them): every length around their steps' edges reads and writes as
// libsodium's own code does, in place too, and any one wrong character is found in its
// group with the text after it untouched.
TEST(Base64, LongTextsAsTheReferenceCodec) {
  std::mt19937 rng(20261227);
  for (std::size_t n = 60; n < 400; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string reference(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(reference.data(), reference.size(), bytes_of(bytes).data(), n,
                      sodium_base64_VARIANT_ORIGINAL);
    reference.pop_back();  // its terminating NUL
    ASSERT_EQ(encode(bytes_of(bytes)), reference) << n;
    ASSERT_TRUE(symbols_only(reference)) << n;

    std::string back;
    ASSERT_TRUE(decode_into(reference, back)) << n;
    ASSERT_EQ(back, bytes) << n;
    std::string in_place = reference;
    const Over over = decode_over(in_place.data(), in_place.size(), in_place.data());
    ASSERT_FALSE(over.failed_at) << n;
    ASSERT_EQ(in_place.substr(0, over.bytes), bytes) << n;

    const std::size_t at = rng() % (reference.size() - 4);  // not the last group, with its fill
    for (const char wrong : {'=', '-', '\n', '\x80', '\xff'}) {
      std::string text = reference;
      text[at] = wrong;
      EXPECT_FALSE(decode_into(text, back)) << n << " " << at;
      EXPECT_EQ(symbols_only(text), wrong == '=') << n << " " << at;
      const std::string before = text;
      const Over failed = decode_over(text.data(), text.size(), text.data());
      EXPECT_EQ(failed.failed_at, at / 4 * 4) << n << " " << at;
      EXPECT_EQ(text.substr(at / 4 * 4), before.substr(at / 4 * 4)) << n << " " << at;
    }
  }
}

}  // namespace
}  // namespace parimonde::support::base64
