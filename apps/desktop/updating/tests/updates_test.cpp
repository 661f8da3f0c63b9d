/*
 * Drives Updates with a fake wire and a temporary folder, and compares its whole state as JSON
 * text. A test sets the next reply and, where the preference matters, the file; then it opens
 * Updates, calls look or set_check, and reads the standing. The version parser and the real
 * agent's refusal of plain http are tested on their own at the end.
 */
#include "apps/desktop/updating/updates.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/updating/internet.hpp"

namespace parimonde::desktop::updating {
namespace {

namespace fs = std::filesystem;

// Answers what the test set and counts the requests.
class FakeWire final : public Wire {
 public:
  support::Result<Reply, Unreachable> get(const std::string& url, const Pairs&,
                                          const Pairs&) override {
    ++requests;
    last_url = url;
    // The same answer is given until a test replaces it. The initial one names the running
    // version, so it offers nothing new.
    return next;
  }
  support::Result<Reply, Unreachable> next = Reply{200, R"({"version":"1.0.3"})"};
  int requests = 0;
  std::string last_url;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the expected JSON in the exact key order and spacing, since the comparison is by text. A
// null pointer becomes a bare null. Strings are not escaped, so callers must pass text without
// quotes or control characters.
std::string standing(bool checking, const char* available, const char* notes, bool can_open,
                     const char* trouble) {
  const auto text = [](const char* s) {
    return s ? "\"" + std::string(s) + "\"" : std::string("null");
  };
  return std::string("{\"checking\":") + (checking ? "true" : "false") +
         ",\"running\":\"1.0.3\",\"available\":" + text(available) + ",\"notes\":" + text(notes) +
         ",\"can_open\":" + (can_open ? "true" : "false") + ",\"trouble\":" + text(trouble) + "}";
}

// An empty detail will do, and a status of 0 below, because the sentences compared later do not
// depend on them.
const std::string kNoAnswer = Unreachable::sentence(Unreachable::no_answer(""));
const std::string kBadAnswer = Unreachable::sentence(Unreachable::bad_answer(0, ""));

class UpdateCheck : public ::testing::Test {
 protected:
  // Reads the preference file anew, so a test writes that file before calling this.
  std::shared_ptr<Updates> open() { return Updates::open(tmp.path(), wire); }
  void reply(std::uint16_t status, std::string body) {
    wire->next = Reply{status, std::move(body)};
  }
  desktop::testing::TempFolder tmp;
  // Shared with the Updates under test, so replies can be changed and requests counted after
  // opening.
  std::shared_ptr<FakeWire> wire = std::make_shared<FakeWire>();
};

TEST_F(UpdateCheck, ThePreferenceIsOnUnlessTheFileSaysFalse) {
  // Only a well-formed object whose check is the boolean false turns checking off. Cut-off JSON,
  // trailing text, a repeated key or an invalid byte makes the file count as unreadable, and the
  // preference stays on.
  const std::pair<const char*, bool> cases[] = {
      {nullptr, true},
      {"", true},
      {"{\"check\": tru", true},
      {"{\"check\": \"true\"}", true},
      {"{\"check\": false}", false},
      {"{\"check\": false, \"other\": 1}", false},
      {"{\"check\": false} x", true},
      {"{\"check\": false, \"check\": false}", true},
      {"{\"check\": false, \"x\": \"\xff\"}", true},
  };
  for (const auto& [content, on] : cases) {
    // Clears the previous case's file, so the null case really runs without one.
    fs::remove(tmp / "updates.json");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // open reads it.
    if (content) std::ofstream(tmp / "updates.json") << content;
    EXPECT_EQ(open()->wanted(), on) << (content ? content : "(none)");
  }
  EXPECT_TRUE(Updates::open(std::nullopt, wire)->wanted());
}

TEST_F(UpdateCheck, OffMakesNoRequestAndSwitchingWritesTheExactBytes) {
  std::ofstream(tmp / "updates.json") << "{\"check\": false}";
  auto updates = open();
  updates->look();
  EXPECT_EQ(wire->requests, 0);
  EXPECT_EQ(updates->standing(), standing(false, nullptr, nullptr, false, nullptr));

  reply(200, R"({"version":"1.0.4","downloads":{"linux":"https://parimonde.com/get"}})");
  // Switching on makes a request by itself: the count goes to 1 without a call to look.
  ASSERT_TRUE(updates->set_check(true));
  // Two spaces of indent and no line feed at the end.
  EXPECT_EQ(read_all(tmp / "updates.json"), "{\n  \"check\": true\n}");
  EXPECT_EQ(wire->requests, 1);
  EXPECT_EQ(wire->last_url, kEndpoint);
  EXPECT_EQ(updates->standing(), standing(true, "1.0.4", nullptr, true, nullptr));

  ASSERT_TRUE(updates->set_check(false));
  EXPECT_EQ(read_all(tmp / "updates.json"), "{\n  \"check\": false\n}");
  // Switching off also forgets the release that was found, and asks nothing more.
  EXPECT_EQ(updates->standing(), standing(false, nullptr, nullptr, false, nullptr));
  EXPECT_EQ(wire->requests, 1);
}

TEST_F(UpdateCheck, AFailedSaveIsReportedAndThePreferenceHoldsForTheRun) {
  // A plain file where a parent folder belongs makes the save fail whatever rights the test runs
  // with.
  std::ofstream(tmp / "blocker") << "a file where the folder should be";
  auto updates = Updates::open(tmp / "blocker" / "config", wire);
  auto saved = updates->set_check(false);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("the update preference could not be saved: "))
      << saved.error();
  // The choice holds in memory although it never reached the disk.
  EXPECT_FALSE(updates->wanted());
}

TEST_F(UpdateCheck, WhatIsOfferedFromTheReply) {
  struct Case {
    const char* body;
    std::string standing;
  };
  const std::string no_version = standing(true, nullptr, nullptr, false, kBadAnswer.c_str());
  // Versions compare by number, so 1.0.10 is newer than 1.0.3 although it sorts lower as text. A
  // suffix as in 1.0.3-beta offers nothing but is no trouble, while a blank, overlong or
  // non-string version is a bad answer. A link must begin with the https address in lower case,
  // slash included; otherwise the release is still offered, with can_open false.
  const Case cases[] = {
      {R"({"version":"1.0.3"})", standing(true, nullptr, nullptr, false, nullptr)},
      {R"({"version":" 1.1 ","notes":"fixes\nand more"})",
       standing(true, "1.1", "fixes and more", false, nullptr)},
      {R"({"version":"1.0.10"})", standing(true, "1.0.10", nullptr, false, nullptr)},
      {R"({"version":"1.0.3-beta"})", standing(true, nullptr, nullptr, false, nullptr)},
      {R"({"version":"111111111111111111111111111111111"})", no_version},
      {R"({"version":"   "})", no_version},
      {R"({"version":104})", no_version},
      {R"([1])", no_version},
      {R"({"version":"2","downloads":{"linux":"https://other.com/parimonde"}})",
       standing(true, "2", nullptr, false, nullptr)},
      {R"({"version":"2","downloads":{"linux":"http://parimonde.com/get"}})",
       standing(true, "2", nullptr, false, nullptr)},
      {R"({"version":"2","downloads":{"linux":"https://PARIMONDE.com/get"}})",
       standing(true, "2", nullptr, false, nullptr)},
      {R"({"version":"2","downloads":{"linux":"https://parimonde.com"}})",
       standing(true, "2", nullptr, false, nullptr)},
      {R"({"version":"2","downloads":{"linux":"https://parimonde.com/"}})",
       standing(true, "2", nullptr, true, nullptr)},
      {"not json", standing(true, nullptr, nullptr, false, kBadAnswer.c_str())},
  };
  for (const Case& c : cases) {
    reply(200, c.body);
    // A fresh object for each case, because one that had found a release would keep it through a
    // bad answer.
    auto updates = open();
    updates->look();
    EXPECT_EQ(updates->standing(), c.standing) << c.body;
  }
  // A link of 301 bytes is refused, one of 300 kept.
  for (std::size_t size : {300u, 301u}) {
    // Padded so that the whole link, prefix included, is exactly size bytes long.
    const std::string link = std::string(kLinkPrefix) + std::string(size - kLinkPrefix.size(), 'a');
    reply(200, R"({"version":"2","downloads":{"linux":")" + link + "\"}}");
    auto updates = open();
    updates->look();
    EXPECT_EQ(updates->standing(), standing(true, "2", nullptr, size == 300, nullptr)) << size;
  }
}

TEST_F(UpdateCheck, AFailedCheckKeepsTheReleaseFoundEarlier) {
  auto updates = open();
  reply(200, R"({"version":"1.0.4","downloads":{"linux":"https://parimonde.com/d"}})");
  updates->look();
  reply(404, "Not Found\n");
  updates->look();
  // The trouble is reported beside the earlier release, whose link can still be opened.
  EXPECT_EQ(updates->standing(), standing(true, "1.0.4", nullptr, true, kBadAnswer.c_str()));
  wire->next = std::unexpected(Unreachable::no_answer("timed out"));
  updates->look();
  EXPECT_EQ(updates->standing(), standing(true, "1.0.4", nullptr, true, kNoAnswer.c_str()));
  EXPECT_EQ(updates->download_link(), "https://parimonde.com/d");
  // A good answer naming the running version, unlike a failed check, does clear the release and
  // its link.
  reply(200, R"({"version":"1.0.3"})");
  updates->look();
  const auto none = updates->download_link();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "There is no download page to open.");
}

TEST(VersionNumbers, ThreeDecimalPartsAtMost) {
  using N = std::array<std::uint64_t, 3>;
  EXPECT_EQ(numbers("1.0.3"), (N{1, 0, 3}));
  // Parts left out count as zero.
  EXPECT_EQ(numbers("1.1"), (N{1, 1, 0}));
  EXPECT_EQ(numbers("2"), (N{2, 0, 0}));
  EXPECT_EQ(numbers("01.002.3"), (N{1, 2, 3}));
  // Refused are a fourth part, a suffix, a prefix, an empty part, an empty text, a part of seven
  // digits, a leading space and a sign.
  for (const char* bad : {"1.0.3.1", "1.0.3-rc1", "v1.1", "1.0.", "", "1.0.1234567", " 1.0", "+1"})
    EXPECT_EQ(numbers(bad), std::nullopt) << bad;
}

// The real agent refuses an address that is not HTTPS before connecting.
TEST(Internet, OnlyHttpsIsAsked) {
  auto wire = Internet::make();
  auto got = wire->get("http://127.0.0.1:9/", {}, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Unreachable::Kind::NoAnswer);
  // The refusal carries a text, taken from libcurl's error buffer or its message for the code.
  EXPECT_FALSE(got.error().detail.empty());
}

}  // namespace
}  // namespace parimonde::desktop::updating
