// Bytes as text: only the canonical form reads back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace parimonde::support::base64
