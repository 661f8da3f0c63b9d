/*
 * Fixes the text forms of the network records: base addresses, the JSON of an address and of a
 * list of offers, and error messages. Accepted input is compared as a value; refused input by its
 * whole message, including line and column, so a change in the reader's wording or position
 * counting fails here.
 */
#include <gtest/gtest.h>

#include "network/error.hpp"
#include "network/offer.hpp"
#include "network/where.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::network {
namespace {

namespace json = support::json;

TEST(Where, BaseAddress) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* url;
  };
  // The last host only begins like an IPv6 address, so it stays unbracketed; the zone's "%"
  // becomes "%25".
  const Case cases[] = {
      {"192.168.1.20", 8080, "http://192.168.1.20:8080"},
      {"judges-box.local", 80, "http://judges-box.local:80"},
      {"::1", 7, "http://[::1]:7"},
      {"fe80::1", 65535, "http://[fe80::1]:65535"},
      {"fe80::1%eth0", 9000, "http://[fe80::1%25eth0]:9000"},
      {"::1junk", 1, "http://::1junk:1"},
  };
  for (const auto& c : cases) EXPECT_EQ((Where{c.host, c.port}.url()), c.url) << c.host;
}

TEST(Where, JsonForms) {
  const Where where{"::1", 4100};
  EXPECT_EQ(json::text_of(where), R"({"host":"::1","port":4100})");
  struct Case {
    const char* text;
    const char* refusal;  // nullptr: reads as `where`
  };
  // Columns count from 1 and point at the character where the fault is known: a missing member at
  // the closing brace (14), the out-of-range 70000 at its last digit (26), a repeated key at its
  // closing quote (29).
  const Case cases[] = {
      {R"({"host":"::1","port":4100})", nullptr},
      {R"({"port":4100,"extra":[1],"host":"::1"})", nullptr},
      {R"(["::1",4100])", nullptr},
      {R"({"host":"::1"})", "missing field `port` at line 1 column 14"},
      {R"({"host":"::1","port":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 26"},
      {R"({"host":"::1","port":1,"port":2})", "duplicate field `port` at line 1 column 29"},
      {R"(["::1",4100,1])", "invalid length 3, expected a tuple of size 2 at line 1 column 14"},
      {R"({"host":1,"port":4100})",
       "invalid type: integer `1`, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = json::read_text(c.text, read_where);
    if (!c.refusal) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, where);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().describe(), c.refusal);
    }
  }
}

TEST(Offers, ListForm) {
  EXPECT_EQ(offers_text({}), "[]");
  const std::vector<Offer> offers = {{"dec-1", "Flats", 12}, {"dec-2", "Names \"B\"", 0}};
  const std::string text = offers_text(offers);
  EXPECT_EQ(text, R"([{"decision":"dec-1","name":"Flats","candidates":12},)"
                  R"({"decision":"dec-2","name":"Names \"B\"","candidates":0}])");
  EXPECT_EQ(*read_offers(text), offers);
  EXPECT_EQ(read_offers("[]")->size(), 0u);
  // Column 28 is the brace closing the offer, one before the list's end.
  EXPECT_EQ(read_offers(R"([{"decision":"d","name":"n"}])").error().describe(),
            "missing field `candidates` at line 1 column 28");
}

TEST(NetworkError, ShownBehindItsKindsPrefix) {
  EXPECT_EQ(NetworkError::refused("no").message(), "the host refused: no");
  EXPECT_EQ(NetworkError::cannot_reach("no").message(), "could not reach the host: no");
  EXPECT_EQ(NetworkError::unexpected("no").message(), "the host said something unexpected: no");
  EXPECT_EQ(NetworkError::too_long("no").message(), "the host said something unexpected: no");
  // Both kinds show the same text, so only comparison tells them apart.
  EXPECT_NE(NetworkError::too_long("no"), NetworkError::unexpected("no"));
}

}  // namespace
}  // namespace parimonde::network
