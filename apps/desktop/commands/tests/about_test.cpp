/*
 * Sends single commands through a router and checks their replies as text. Each call of ask builds
 * a fresh router from the table and state it is given, waits for the one reply and turns it into
 * "ok" with the JSON or "refused" with the sentence. Two tests use the shipped table; the privacy
 * page test registers the commands itself, with an opener that fails.
 */
#include "apps/desktop/commands/about.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/commands/updates.hpp"
#include "apps/desktop/updating/offline.hpp"
#include "apps/desktop/updating/updates.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

std::string ask(Table table, Managed managed, const std::string& name) {
  NoEvents events;
  Router router(std::move(table), std::move(managed), events);
  std::promise<Reply> answer;
  auto future = answer.get_future();
  EXPECT_TRUE(router.dispatch_text(name, "{}", [&](Reply r) { answer.set_value(std::move(r)); }));
  const Reply r = future.get();
  return r ? "ok " + r->text : "refused " + r.error().sentence();
}

TEST(AboutFacts, TheVersionIsTheUpdateChecksRunningOne) {
  Managed managed;
  managed.updates = updating::Updates::open(std::nullopt, updating::offline_wire());
  EXPECT_EQ(ask(shipped_table(), managed, "app_version"), "ok \"1.0.3\"");
  const std::string standing = ask(shipped_table(), managed, "update_state");
  EXPECT_NE(standing.find("\"running\":\"1.0.3\""), std::string::npos) << standing;
}

TEST(AboutFacts, APrivacyPageWithoutABrowserAnswersTheSentence) {
  std::string asked;
  Table table;
  // The opener notes what it was asked to open before it fails, so the test sees both the request
  // and the reason at the end of the refusal.
  add_about_commands(table, [&](const std::string& uri) -> support::Result<void, std::string> {
    asked = uri;
    return std::unexpected(std::string("no browser"));
  });
  EXPECT_EQ(ask(std::move(table), {}, "open_privacy_page"),
            "refused The privacy policy could not be opened in your browser: no browser");
  EXPECT_EQ(asked, "https://parimonde.com/privacy");
}

TEST(AboutFacts, TheNoticesAnswerTheSameDocumentEachTime) {
  const std::string first = ask(shipped_table(), {}, "third_party_notices");
  // Checked first because two equal refusals would also pass the comparison below.
  ASSERT_TRUE(first.starts_with("ok {\"concerns\":")) << first.substr(0, 80);
  EXPECT_EQ(ask(shipped_table(), {}, "third_party_notices"), first);
}

}  // namespace
}  // namespace parimonde::desktop::commands
