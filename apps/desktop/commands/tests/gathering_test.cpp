// The corpus rows through the router, over a real gathered state.
#include "apps/desktop/commands/gathering.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/named.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

// The tests share `gathered` and `named` with the router through shared pointers, so they can look
// into the ledger or rename the installation between two calls and have the router see the change.
class CorpusRows : public ::testing::Test {
 protected:
  // The router is built in the body, after `managed` has been filled. Built as a plain member, it
  // would be handed the state while its pointers were still empty.
  CorpusRows() {
    managed.gathered = gathered;
    managed.named = named;
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }

  // Sends the arguments as JSON text, the form `dispatch_text` takes, and blocks until the
  // callback has delivered the reply.
  std::string call(const std::string& name, const std::string& args) {
    std::promise<Reply> answer;
    EXPECT_TRUE(
        router->dispatch_text(name, args, [&](Reply r) { answer.set_value(std::move(r)); }));
    const Reply r = answer.get_future().get();
    return r ? "ok " + r->text : "refused " + r.error().sentence();
  }

  std::shared_ptr<gathering::Gathered> gathered = std::make_shared<gathering::Gathered>();
  // The installation starts with an empty name but a fixed id, which lets a test meet the refusal
  // for a nameless installation before it renames it.
  std::shared_ptr<Named> named = std::make_shared<Named>(std::nullopt, Instance{"", "inst-1"});
  Managed managed;
  NoEvents events;
  std::unique_ptr<Router> router;
};

// Only the opening of an answer: it ends in a comma, and each test appends the remaining keys.
constexpr std::string_view kEmptyTotals =
    R"({"collapsed":{"machines":0,"files":0,"distinct":0,"duplicates":0,"bytes_saved":0},)";

TEST_F(CorpusRows, TheViewOfANewDecisionIsEmptyAndLeavesAnEmptyLedger) {
  EXPECT_EQ(call("corpus_view", R"({"decision":"dec-new"})"),
            "ok " + std::string(kEmptyTotals) +
                R"("contributions":[],"awaiting":[],"blobs":[],"unshared":[],"elsewhere":false})");
  // Merely viewing the decision has created its entry in the ledger.
  EXPECT_TRUE((*gathered->gatherings.lock())->contains("dec-new"));
}

// The placeholder's id is built from the name, "promised:" plus "Studio", and the second call must
// answer exactly what the first did.
TEST_F(CorpusRows, ExpectingOneNameTwiceListsOnePlaceholder) {
  const std::string args = R"({"decision":"dec-1","name":"Studio"})";
  const std::string once = call("expect_machine", args);
  EXPECT_EQ(call("expect_machine", args), once);
  EXPECT_EQ(once, "ok " + std::string(kEmptyTotals) +
                      R"("contributions":[],"awaiting":[{"name":"Studio","id":"promised:Studio"}],)"
                      R"("blobs":[],"unshared":[],"elsewhere":false})");
}

TEST_F(CorpusRows, AFolderIsContributedUnderThisInstallationsNameAndAMachineForgottenById) {
  support::testing::TempFolder folder;
  std::ofstream(folder / "a.txt") << "one";
  const std::string args =
      R"({"decision":"dec-1","path":")" + folder.path().string() + R"(","recursive":false})";
  // Refused while the name is empty. The same arguments succeed below, once the rename has gone
  // through the shared object.
  EXPECT_EQ(call("add_local_folder", args),
            "refused this installation needs a name, so a file can be traced back to it");
  ASSERT_TRUE(named->rename("Desk"));
  ASSERT_TRUE(call("expect_machine", R"({"decision":"dec-1","name":"Studio"})").starts_with("ok"));
  const std::string added = call("add_local_folder", args);
  // Contributing a folder as "Desk" must leave the awaited "Studio" in place.
  EXPECT_TRUE(added.find(R"("awaiting":[{"name":"Studio","id":"promised:Studio"}])") !=
              std::string::npos)
      << added;
  // Forgetting goes by id and removes the placeholder alone: Desk's contribution stays and the
  // awaiting list becomes empty.
  const std::string forgotten =
      call("forget_machine", R"({"decision":"dec-1","id":"promised:Studio"})");
  EXPECT_TRUE(forgotten.find(R"("contributions":[{"machine":{"name":"Desk","id":"inst-1"},)") !=
              std::string::npos)
      << forgotten;
  EXPECT_TRUE(forgotten.find(R"("awaiting":[],)") != std::string::npos) << forgotten;
}

TEST_F(CorpusRows, APoisonedLedgerAndAMissingStateAreRefusedWithTheirSentences) {
  // This runs before the lock is poisoned, so the refusal can come only from the missing argument.
  EXPECT_EQ(call("expect_machine", R"({"decision":"dec-1"})"),
            "refused invalid args `name` for command `expect_machine`: command expect_machine "
            "missing required key name");
  (*gathered->gatherings.lock()).poison();
  EXPECT_EQ(call("corpus_view", R"({"decision":"dec-1"})"),
            "refused poisoned lock: another task failed inside");
  // The arguments are complete here, which leaves the absent state as the reason for the refusal.
  Router bare(shipped_table(), Managed{}, events);
  std::promise<Reply> answer;
  bare.dispatch_text("corpus_view", R"({"decision":"d"})",
                     [&](Reply r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answer.get_future().get().error().sentence(),
            "state Gathered is not managed for command corpus_view");
}

}  // namespace
}  // namespace parimonde::desktop::commands
