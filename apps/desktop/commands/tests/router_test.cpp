/*
 * Drives the command router in-process over a workspace file in a private folder. A test builds a
 * Router from `table()`, the shipped commands plus a few probes, and sends it a name with JSON
 * arguments. The `call` helper turns the reply callback into a future, so commands answered at
 * once and commands answered by a worker are awaited the same way and compared as one string. Sent
 * events land in a recorder that the tests read afterwards. State and events belong to the fixture
 * while the router is a local of the test, so the router goes first.
 */
#include "apps/desktop/commands/router.hpp"

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/commands/testing/probe.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// Collects events as the shell would, remembering the sending thread.
class RecordedEvents final : public Events {
 public:
  struct Sent {
    std::string event, payload;
    std::thread::id thread;
  };
  // An asynchronous command calls this from a worker, so the list changes only under the mutex.
  // The thread id has to be taken here, where the sender is still the current thread.
  bool emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex);
    sent.push_back({std::string(event), std::move(payload), std::this_thread::get_id()});
    return true;
  }
  std::mutex mutex;
  std::vector<Sent> sent;
};

// There is no root to take from text that does not parse, so `text` must be valid JSON. Malformed
// text is tested through `dispatch_text` instead.
json::Value args(std::string_view text) { return json::parse(text)->take_root(); }

// "ok <json>" or "refused <sentence>", so a mismatch reads plainly.
std::string shown(const Reply& r) {
  return r ? "ok " + r->text : "refused " + r.error().sentence();
}
std::string ok(std::string_view json) { return "ok " + std::string(json); }
std::string refused(std::string_view sentence) { return "refused " + std::string(sentence); }

class RouterTest : public ::testing::Test {
 protected:
  // No workspace row is inserted here, which is why `count_workspaces` answers 0 on a new fixture.
  // The instance starts with an empty name and the id "id-1", and later expectations quote both.
  RouterTest() {
    auto opened = store::Store::open((tmp / "workspace.parim").string());
    EXPECT_TRUE(opened) << opened.error().message();
    auto app = std::make_shared<AppState>();
    app->store = std::make_shared<GuardedStore>(std::move(*opened));
    app->seats = tmp / "seats.json";
    managed.app = app;
    managed.named = std::make_shared<Named>(std::nullopt, Instance{"", "id-1"});
  }

  Table table() {
    Table t = shipped_table();
    testing::add_probe_commands(t);
    // A body that fails while it holds the store.
    t.add("fail_holding_store", Runs::Sync, [](Call& call) -> Reply {
      auto app = call.app();
      auto lock = (*app)->store->lock();
      if (!lock) return std::unexpected(lock.error());
      // The throw leaves the body while `lock` is alive, so the lock is given up by unwinding and
      // not by a normal return. The poisoning test depends on exactly this.
      throw std::runtime_error("half done");
    });
    // Passes a lock error on as its own refusal, which makes it the probe for whether the store
    // can still be used. The count's decimal text is already valid JSON, so it needs no writer.
    t.add("count_workspaces", Runs::Sync, [](Call& call) -> Reply {
      auto app = call.app();
      if (!app) return std::unexpected(app.error());
      auto lock = (*app)->store->lock();
      if (!lock) return std::unexpected(lock.error());
      auto n = (*lock)->connection().query_int64("SELECT COUNT(*) FROM workspaces");
      if (!n) return std::unexpected(store::StoreError(n.error()).message());
      return Json{std::to_string(*n)};
    });
    return t;
  }

  // Runs a command and waits for its one answer, from whichever thread it comes.
  Reply call(Router& router, std::string_view name, std::string_view arguments,
             bool* handled = nullptr) {
    std::promise<Reply> answer;
    auto future = answer.get_future();
    int answers = 0;
    // The callback holds references to this frame's locals. That works because `future.get()`
    // below does not return until the answer has been set, even when a worker sets it.
    const bool h = router.dispatch(name, args(arguments), [&](Reply r) {
      ++answers;
      answer.set_value(std::move(r));
    });
    if (handled) *handled = h;
    Reply r = future.get();
    // The counter is raised before `set_value`, so its new value is visible once `get()` has
    // returned.
    EXPECT_EQ(answers, 1);
    return r;
  }

  // Declared before `managed` so that it is destroyed after it: the store held there has its file
  // in this folder.
  desktop::testing::TempFolder tmp;
  Managed managed;
  RecordedEvents events;
};

// The near misses differ by case, an outer space, camel case or a lost last letter. Each name is
// echoed as sent, so the two names with a space give two spaces in a row in the sentence.
TEST_F(RouterTest, NamesMatchExactly) {
  Router router(table(), managed, events);
  // 1 << 20 is 1,048,576 characters, of which the refusal repeats 64 and then an ellipsis.
  const std::string long_name(1 << 20, 'x');
  const struct {
    std::string name;
    std::string sentence;
  } cases[] = {
      {"This_instance", "Command This_instance not found"},
      {"this_instance ", "Command this_instance  not found"},
      {" this_instance", "Command  this_instance not found"},
      {"thisInstance", "Command thisInstance not found"},
      {"this_instanc", "Command this_instanc not found"},
      {"no_such_command", "Command no_such_command not found"},
      // A name sent from outside is quoted only in part.
      {long_name, "Command " + std::string(64, 'x') + "\u2026 not found"},
  };
  for (const auto& c : cases) {
    // Starts at the opposite of the expected value, so the check cannot pass by default.
    bool handled = true;
    const Reply r = call(router, c.name, "{}", &handled);
    EXPECT_FALSE(handled) << c.name.substr(0, 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
  }
}

// The calls share one instance record and their order matters: the first sees the empty name, the
// second sets it, and the third reads the new name back.
TEST_F(RouterTest, InstanceCommandsAnswerTheRecordAsJson) {
  Router router(table(), managed, events);
  // Keys a command does not read are ignored.
  EXPECT_EQ(shown(call(router, "this_instance", R"({"unused":[1,2]})")),
            ok(R"({"name":"","id":"id-1"})"));
  EXPECT_EQ(
      shown(call(router, "name_this_instance", R"({"name":"  Desk\u200b top ","extra":true})")),
      ok(R"({"name":"Desk top","id":"id-1"})"));
  EXPECT_EQ(shown(call(router, "this_instance", "{}")), ok(R"({"name":"Desk top","id":"id-1"})"));
  // A body's refusal passes unchanged.
  EXPECT_EQ(shown(call(router, "name_this_instance", R"({"name":"\t"})")), refused(kNameNeeded));
}

// Keys are case-sensitive, so `Name` leaves `name` missing, and an array counts as having no keys.
// A null that is present is refused for its type, not as a missing key.
TEST_F(RouterTest, ArgumentRefusalsNameTheKeyAndTheCommand) {
  Router router(table(), managed, events);
  struct Case {
    const char* command;
    const char* args;
    const char* refusal;
  };
  const Case cases[] = {
      {"name_this_instance", "{}",
       "invalid args `name` for command `name_this_instance`: command name_this_instance "
       "missing required key name"},
      {"name_this_instance", R"({"Name":"x"})",
       "invalid args `name` for command `name_this_instance`: command name_this_instance "
       "missing required key name"},
      {"name_this_instance", "[]",
       "invalid args `name` for command `name_this_instance`: command name_this_instance "
       "missing required key name"},
      {"name_this_instance", R"({"name":3})",
       "invalid args `name` for command `name_this_instance`: invalid type: integer `3`, "
       "expected a string"},
      {"name_this_instance", R"({"name":null})",
       "invalid args `name` for command `name_this_instance`: invalid type: null, expected a "
       "string"},
      // The first argument that cannot be read is the one named.
      {"probe_emit", R"({"payload":true})",
       "invalid args `event` for command `probe_emit`: command probe_emit missing required key "
       "event"},
      {"probe_emit", R"({"event":"update","payload":true})",
       "invalid args `payload` for command `probe_emit`: invalid type: boolean `true`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(shown(call(router, c.command, c.args)), refused(c.refusal));
  }
  // A refusal while reading arguments must come before any effect: the name is still empty and no
  // event was sent.
  EXPECT_EQ(managed.named->instance().name, "");
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(RouterTest, CallReadsEachKindOfArgument) {
  const auto value = args(
      R"({"t":"x","b":false,"n":7,"neg":-1,"big":1.5,"list":["a","b"],"bad":["a",1],"nul":null})");
  Call c("cmd", value, managed, events);
  EXPECT_EQ(c.text("t"), Result<std::string>("x"));
  EXPECT_EQ(c.boolean("b"), Result<bool>(false));
  EXPECT_EQ(c.count("n"), Result<std::uint64_t>(7));
  EXPECT_EQ(c.text_list("list"), Result<std::vector<std::string>>({"a", "b"}));
  // The optional text reader gives no value both for null and for an absent key, while `boolean`
  // below refuses an absent key.
  EXPECT_EQ(c.optional_text("t"), Result<std::optional<std::string>>("x"));
  EXPECT_EQ(c.optional_text("nul"), Result<std::optional<std::string>>(std::nullopt));
  EXPECT_EQ(c.optional_text("absent"), Result<std::optional<std::string>>(std::nullopt));
  EXPECT_EQ(c.optional_count("absent"), Result<std::optional<std::uint64_t>>(std::nullopt));

  // Success gives an empty string, so the `EXPECT_NE` checks ask for some refusal without fixing
  // its words.
  const auto why = [](const auto& r) { return r ? std::string() : r.error().sentence(); };
  EXPECT_EQ(why(c.boolean("absent")),
            "invalid args `absent` for command `cmd`: command cmd missing required key absent");
  EXPECT_EQ(why(c.boolean("t")),
            "invalid args `t` for command `cmd`: invalid type: string \"x\", expected a boolean");
  // Optional excuses a missing key, not a bad value: -1 is present and does not fit an unsigned
  // count.
  EXPECT_EQ(why(c.optional_count("neg")),
            "invalid args `neg` for command `cmd`: invalid value: integer `-1`, expected u64");
  EXPECT_NE(why(c.count("big")), "");
  EXPECT_NE(why(c.text_list("bad")), "");
  // A record read by its owner's reader.
  const auto status = [](const json::Value& v) {
    return json::as_token(v, {"INBOX", "CONSIDERING"});
  };
  EXPECT_EQ(why(c.record("t", status)),
            "invalid args `t` for command `cmd`: unknown variant `x`, expected `INBOX` or "
            "`CONSIDERING`");
}

TEST_F(RouterTest, AsyncCommandsAnswerFromAWorkerAndSendEventsFromThere) {
  Router router(table(), managed, events);
  const auto main_thread = std::this_thread::get_id();
  // Written by the worker before `set_value` and read here after `get()`, so the promise orders
  // the two accesses and no lock is needed.
  std::thread::id answered_on;
  std::promise<Reply> answer;
  auto done = answer.get_future();
  EXPECT_TRUE(router.dispatch("probe_emit", args(R"({"event":"update","payload":"{ \"a\": 1 }"})"),
                              [&](Reply r) {
                                answered_on = std::this_thread::get_id();
                                answer.set_value(std::move(r));
                              }));
  EXPECT_EQ(shown(done.get()), ok("null"));
  EXPECT_NE(answered_on, main_thread);
  std::lock_guard lock(events.mutex);
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].event, "update");
  // The payload went in with blanks, as `{ "a": 1 }`, so this also checks that it is rewritten
  // compactly before it is sent.
  EXPECT_EQ(events.sent[0].payload, R"({"a":1})");
  EXPECT_EQ(events.sent[0].thread, answered_on);
}

TEST_F(RouterTest, AnAsyncCommandIsRefusedFromItsTask) {
  Router router(table(), managed, events);
  bool handled = false;
  // The payload is a proper JSON string, so the arguments are read without complaint. Its content,
  // a lone brace, fails only when the command parses it, and the position counts within that
  // content.
  const Reply r = call(router, "probe_emit", R"({"event":"update","payload":"{"})", &handled);
  // True says that the name was found, not that the command succeeded.
  EXPECT_TRUE(handled);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "EOF while parsing an object at line 1 column 1");
}

TEST_F(RouterTest, AFailureWhileHoldingTheStorePoisonsItForEveryLaterCommand) {
  Router router(table(), managed, events);
  EXPECT_EQ(shown(call(router, "count_workspaces", "{}")), ok("0"));
  // The exception does not escape `dispatch`; it becomes a refusal that names the command and
  // carries the exception's text.
  const Reply failed = call(router, "fail_holding_store", "{}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "command fail_holding_store failed inside: half done");
  // Asked twice because a refused lock must not clear the poison.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(shown(call(router, "count_workspaces", "{}")),
              refused("poisoned lock: another task failed inside"));
  }
  // A command that takes another piece of state still works.
  EXPECT_TRUE(call(router, "this_instance", "{}"));
}

// The answers are appended without a lock and counted straight away, so each one has to arrive
// before `dispatch_text` returns.
TEST_F(RouterTest, ArgumentTextIsReadStrictly) {
  Router router(table(), managed, events);
  std::vector<Reply> answers;
  const auto keep = [&](Reply r) { answers.push_back(std::move(r)); };
  EXPECT_TRUE(router.dispatch_text("this_instance", "{}", keep));
  // Column 18 is the closing quote of the second `"name"`: the first pair and its comma fill
  // columns 1 to 12, and the repeated key fills 13 to 18.
  EXPECT_TRUE(router.dispatch_text("name_this_instance", R"({"name":"a","name":"b"})", keep));
  // Both the name and the text are bad. The name is reported, so an unknown command is refused
  // whatever its arguments hold.
  EXPECT_FALSE(router.dispatch_text("nope", "{", keep));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0]);
  EXPECT_EQ(shown(answers[1]), refused("duplicate field `name` at line 1 column 18"));
  EXPECT_EQ(shown(answers[2]), refused("Command nope not found"));
}

TEST_F(RouterTest, AMissingPieceOfStateIsNamed) {
  // Nothing is set, yet the router can still be built: the gap shows only when a command asks for
  // the piece.
  Managed partial;
  Router router(table(), partial, events);
  EXPECT_EQ(shown(call(router, "this_instance", "{}")),
            refused("state Named is not managed for command this_instance"));
}

}  // namespace
}  // namespace parimonde::desktop::commands
