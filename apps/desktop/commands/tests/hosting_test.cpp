// The hosting rows through the router over a temporary workspace: a Python judge pairing,
// being let in and judging end to end, the record answered while nothing is hosted, the
// first start with its seats file, the host's own addresses, and the announcement made
// and withdrawn through a multicast DNS layer of the test's own.
#include "apps/desktop/commands/hosting.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "apps/desktop/commands/tests/hosting_rows.hpp"
#include "apps/desktop/hosting/hosting.hpp"
#include "network/pairing/tests/child.hpp"
#include "store/history.hpp"
#include "store/media.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;
using network::pairing::testing::Child;
using network::pairing::testing::kPython;

// What the rows answer while no server runs. It is compared as text, so the order of the keys
// matters.
constexpr std::string_view kEmpty =
    R"({"code":null,"expires":null,"port":null,"address":null,"advertised":false,)"
    R"("handle":null,"offers":[],"judges":[],"requests":[]})";

// Splits on any run of blanks, which suits both the judge's one-line messages and the padded
// columns of the system's socket tables.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class Hosting : public testing::HostingRows {
 protected:
  // Gives dec-1 two candidates with a text each, so there is a pair to judge, and leaves dec-2
  // without candidates. The candidates go straight into the store and add nothing to the
  // decision's history, which is why the first test finds a single event there.
  Hosting() {
    add_decision("dec-1", "Logos");
    add_decision("dec-2", "Names");
    for (const char* id : {"c-a", "c-b"}) {
      add_candidate("dec-1", id);
      const auto path = tmp.path() / (std::string(id) + ".txt");
      // The file is written, and closed at the end of the statement, before its path is handed to
      // the store.
      std::ofstream(path) << "the text of " << id;
      EXPECT_TRUE(store::Media(**state->store->lock())
                      .append_item(id, std::string("m-") + id, path.string(),
                                   store::model::MediaKind::Text, store::model::MediaRole::Primary,
                                   std::nullopt));
    }
  }
};

// The host and the judge take turns over the child's input and output: the judge asks and prints
// its digits, the host confirms, the judge reports that it was admitted, then waits for a line
// before judging. Each read matches one step, so leaving one out would shift all later reads.
TEST_F(Hosting, AJudgeOnAnotherProcessPairsIsLetInJudgesAndIsShutOutByTheStop) {
  const json::Value started = start("dec-1");
  ASSERT_TRUE(started.is_object());
  const auto port = started["port"].get<std::uint16_t>();
  const std::string code = started["code"].get<std::string>();
  EXPECT_EQ(started["offers"].dump(), R"([{"decision":"dec-1","name":"Logos","candidates":2}])");
  EXPECT_TRUE(started["advertised"].get<bool>());

  Child judge({kPython, PARIMONDE_SOURCE_DIR "/apps/desktop/hosting/testing/judge.py",
               std::to_string(port), code, "dec-1", "judge-py", "Py"});
  ASSERT_TRUE(judge.started());
  // A silent child becomes the two words "fail silent", so `digits[0]` exists for the message and
  // the check for three words fails.
  const auto digits = words(judge.read_line().value_or("fail silent"));
  ASSERT_EQ(digits.size(), 3u) << digits[0];
  ASSERT_EQ(digits[0], "digits");
  const json::Value waiting = answered("hosting_status");
  ASSERT_EQ(waiting["requests"].size(), 1u) << waiting.dump();
  // The child printed the request's id and then its digits, and the host must list the same two.
  EXPECT_EQ(waiting["requests"][0]["request"], digits[1]);
  EXPECT_EQ(waiting["requests"][0]["digits"], digits[2]);
  EXPECT_EQ(waiting["requests"][0]["judge"]["identity"], "Py");

  // Confirming moves Py from the requests to the judges, with nothing answered yet.
  const json::Value confirmed =
      answered("confirm_request", R"({"request":")" + digits[1] + R"("})");
  EXPECT_TRUE(confirmed["requests"].empty());
  EXPECT_EQ(confirmed["judges"].dump(),
            R"([{"decision":"dec-1","layer":"text","id":"judge-py","identity":"Py",)"
            R"("kind":"PROGRAM","holding":0,"answered":0}])");
  const auto admitted = words(judge.read_line().value_or("fail silent"));
  ASSERT_EQ(admitted.size(), 2u);
  // Two words is also the length of "fail silent", so here it is the first word that tells an
  // admission from silence.
  ASSERT_EQ(admitted[0], "admitted");

  judge.write_line("judge");
  const auto judged = words(judge.read_line().value_or("fail silent"));
  ASSERT_EQ(judged.size(), 2u) << judged[0];
  ASSERT_EQ(judged[0], "judged");
  EXPECT_EQ(answered("hosting_status")["judges"][0]["answered"], 1);
  {
    auto events = store::History(**state->store->lock()).load_events("dec-1");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 1u);
    ASSERT_TRUE(events->front().attribution);
    // The judgement is stored under the name the judge gave, not under its id "judge-py".
    EXPECT_EQ(events->front().attribution->judge, "Py");
  }

  // Stopping the last offer clears the offers and judges but leaves the server running, so the
  // code and port are unchanged.
  const json::Value stopped = stop("dec-1");
  EXPECT_EQ(stopped["code"], code);
  EXPECT_EQ(stopped["port"], port);
  EXPECT_TRUE(stopped["offers"].empty());
  EXPECT_TRUE(stopped["judges"].empty());
  EXPECT_FALSE(stopped["advertised"].get<bool>());
  // One line makes the judge try two requests, and both must be refused, in this order.
  judge.write_line("again");
  const std::string refused =
      R"({"reply":"refused","because":"this host is no longer offering that decision"})";
  EXPECT_EQ(judge.read_line(), "next " + refused);
  EXPECT_EQ(judge.read_line(), "listing " + refused);
  // The child's input is closed before the wait, so a child still reading for another line sees
  // the end of it and can finish.
  judge.close_input();
  EXPECT_EQ(judge.wait(), 0) << judge.read_all();

  // Offering the decision again reuses the running server: same port, same code.
  const json::Value again = start("dec-1");
  EXPECT_EQ(again["port"], port);
  EXPECT_EQ(again["code"], code);
  EXPECT_EQ(again["offers"].size(), 1u);
}

TEST_F(Hosting, NothingHostedAnswersTheEmptyRecordAndChangesNothing) {
  for (const char* row : {"hosting_status", "new_code", "confirm_request", "refuse_request"}) {
    // The two rows whose names end in "request" need an id. Any id will do, since no request
    // exists.
    const std::string args =
        std::string_view(row).ends_with("request") ? R"({"request":"x"})" : "{}";
    EXPECT_EQ(call(row, args), "ok " + std::string(kEmpty)) << row;
  }
  EXPECT_EQ(call("stop_hosting", R"({"decision":"dec-1"})"), "ok " + std::string(kEmpty));
  // None of these calls may leave a trace: no seats file is written, multicast DNS is not opened,
  // and no address counts as the host's own.
  EXPECT_FALSE(std::filesystem::exists(state->seats));
  EXPECT_EQ(log->opens, 0);
  EXPECT_FALSE(hosting::is_own_host(*state, {"127.0.0.1", 1}));
}

// The server comes up even though the decision is refused. It keeps its port and code, but with no
// offer there is nothing to announce.
TEST_F(Hosting, AnUnknownDecisionIsRefusedWhileTheServerStartedRuns) {
  EXPECT_EQ(call("start_hosting", R"({"decision":"dec-none"})"),
            "refused decision dec-none not found");
  const json::Value status = answered("hosting_status");
  EXPECT_TRUE(status["port"].is_number());
  EXPECT_NE(status["port"], 0);
  EXPECT_TRUE(status["code"].is_string());
  EXPECT_TRUE(status["offers"].empty());
  EXPECT_FALSE(status["advertised"].get<bool>());
}

TEST_F(Hosting, TheFirstStartPutsBackTheSeatsOfDecisionsStillThere) {
  struct Case {
    const char* what;
    const char* file;
    std::map<std::string, std::map<std::string, std::string>> seated;
  };
  // In the second case "Reviewer" and " reviewer " count as one name once case and outer blanks
  // are ignored, so dec-1 keeps only j1. In dec-2 the same name stands alone and keeps its blanks.
  // A malformed file is dropped whole: the number given for j2 also costs j1 its seat.
  const std::vector<Case> cases = {
      {"a deleted decision",
       R"({"dec-1":{"j1":"Reviewer"},"dec-gone":{"j2":"Other"}})",
       {{"dec-1", {{"j1", "Reviewer"}}}}},
      {"names differing in case and blanks",
       R"({"dec-1":{"j1":"Reviewer","j2":" reviewer "},"dec-2":{"j2":" reviewer "}})",
       {{"dec-1", {{"j1", "Reviewer"}}}, {"dec-2", {{"j2", " reviewer "}}}}},
      {"not an object of objects", R"({"dec-1":["j1"]})", {}},
      {"a name that is not text", R"({"dec-1":{"j1":"Reviewer","j2":7}})", {}},
      {"text after the object", R"({"dec-1":{"j1":"Reviewer"}} {})", {}},
      {"not an object", R"(["dec-1"])", {}},
      {"no file", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new slot makes the next start a first start again, and the file of the previous case is
    // removed so that it cannot be read in this one.
    restart();
    std::filesystem::remove(state->seats);
    if (c.file) std::ofstream(state->seats) << c.file;
    ASSERT_TRUE(start("dec-1").is_object());
    EXPECT_EQ(seats(), c.seated);
    // A later start reads nothing again.
    if (c.file) std::ofstream(state->seats) << R"({"dec-2":{"j9":"Late"}})";
    // The file now names a different seat. If this start read it, j9 would appear among the seats.
    ASSERT_TRUE(start("dec-2").is_object());
    EXPECT_EQ(seats(), c.seated);
  }
}

// The listening sockets of this process, as the system lists them.
std::size_t listening() {
  // Collects the inode numbers of this process's sockets, because the system's tables list the
  // sockets of other processes too.
  std::set<std::string> own;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      char target[64] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      // `readlink` writes no terminating zero, so the length comes from its result; an entry that
      // is not a link gives an empty text.
      const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
      // "socket:[12345]" has 14 characters: skipping 8 and taking 14 - 9 = 5 leaves "12345".
      if (text.starts_with("socket:[")) own.insert(text.substr(8, text.size() - 9));
    }
    ::closedir(fds);
  }
  std::size_t out = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
      const auto fields = words(line);
      // Column 3 is the socket's state, where 0A means listening, and column 9 is its inode. The
      // size check comes first because shorter lines have no column 9.
      if (fields.size() > 9 && fields[3] == "0A" && own.contains(fields[9])) ++out;
    }
  }
  return out;
}

TEST_F(Hosting, FirstStartsAtOnceLeaveOneServer) {
  // Sockets that already listen in this process are counted first, so that only new ones are
  // judged below.
  const std::size_t before = listening();
  // Sized once and not grown afterwards, since the callbacks refer to its elements.
  std::vector<std::promise<Reply>> answers(8);
  for (std::size_t i = 0; i < answers.size(); ++i)
    ASSERT_TRUE(router->dispatch_text("start_hosting",
                                      i % 2 ? R"({"decision":"dec-1"})" : R"({"decision":"dec-2"})",
                                      [&, i](Reply r) { answers[i].set_value(std::move(r)); }));
  std::set<std::string> ports;
  for (auto& answer : answers) {
    const Reply r = answer.get_future().get();
    ASSERT_TRUE(r) << r.error().sentence();
    auto parsed = json::parse(r->text);
    ports.insert(parsed->root()["port"].dump());
  }
  // Eight starts that each report the same port were all served by one server. The socket count
  // then shows that no second server was opened and left behind.
  EXPECT_EQ(ports.size(), 1u);
  const std::size_t opened = listening() - before;
  EXPECT_GE(opened, 1u);
  EXPECT_LE(opened, 2u);  // IPv4, and IPv6 where the machine has it
  // Each decision was started four times but is offered once.
  EXPECT_EQ(answered("hosting_status")["offers"].size(), 2u);
}

TEST_F(Hosting, TheHostsOwnAddressesAreKnownOnlyAtItsPort) {
  const auto port = start("dec-1")["port"].get<std::uint16_t>();
  struct Case {
    std::string host;
    std::uint16_t port;
    bool own;
  };
  // A neighbouring port that stays valid: adding 1 to 65535 would wrap to 0 in 16 bits.
  const std::uint16_t other = port == 65535 ? 1 : port + 1;
  // Loopback is recognised with or without brackets, in either case, and across 127.x.x.x, but
  // only in full dotted form: "127.1" is not matched. The right host at the wrong port is not the
  // host's own.
  const std::vector<Case> cases = {
      {"[::1]", port, true},
      {"::1", port, true},
      {"LOCALHOST", port, true},
      {"localhost", port, true},
      {"127.9.9.9", port, true},
      {"127.0.0.1", port, true},
      {"[::1]", other, false},
      {"LOCALHOST", other, false},
      {"127.9.9.9", other, false},
      {"128.0.0.1", port, false},
      {"127.1", port, false},
      {"::2", port, false},
      {"localhost.example", port, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hosting::is_own_host(*state, {c.host, c.port}), c.own) << c.host << ":" << c.port;
  // The machine may have no local address to report, and then there is nothing to check.
  if (const auto here = hosting::local_address()) {
    EXPECT_TRUE(hosting::is_own_host(*state, {*here, port}));
  }
}

TEST_F(Hosting, EveryOfferAnnouncesTheSameServiceAndTheLastStopWithdrawsIt) {
  const std::string handle = network::pairing::instance_handle(kInstallation);
  const json::Value first = start("dec-1");
  const auto port = first["port"].get<std::uint16_t>();
  EXPECT_EQ(first["handle"], handle);
  ASSERT_EQ(log->registered.size(), 1u);
  // This refers into a vector that the next start appends to, so it is used up before that start.
  const auto& service = log->registered[0];
  EXPECT_EQ(service.instance, handle);
  EXPECT_EQ(service.type, "_parimonde._tcp.local.");
  EXPECT_EQ(service.host, handle + ".local.");
  EXPECT_EQ(service.port, port);
  EXPECT_EQ(service.txt, (std::vector<std::pair<std::string, std::string>>{{"h", handle}}));

  const json::Value second = start("dec-2");
  EXPECT_TRUE(second["advertised"].get<bool>());
  ASSERT_EQ(log->registered.size(), 2u);
  EXPECT_EQ(log->registered[1].instance, handle);
  EXPECT_EQ(log->registered[1].port, port);
  // The second offer replaces the announcement: the first is withdrawn and an equal one is
  // registered.
  EXPECT_EQ(log->withdrawn, std::vector<std::string>{handle + "._parimonde._tcp.local."});

  EXPECT_TRUE(stop("dec-1")["advertised"].get<bool>());
  const json::Value last = stop("dec-2");
  EXPECT_FALSE(last["advertised"].get<bool>());
  EXPECT_TRUE(last["handle"].is_null());
  // Two starts and the first stop each registered the service, and each of the three registrations
  // was withdrawn in the end. The multicast DNS layer was opened once and reused throughout.
  EXPECT_EQ(log->registered.size(), 3u);
  EXPECT_EQ(log->withdrawn.size(), 3u);
  EXPECT_EQ(log->opens, 1);
  // Stopping again changes nothing and still answers.
  EXPECT_FALSE(stop("dec-2")["advertised"].get<bool>());
}

TEST_F(Hosting, ADaemonThatCannotStartLeavesTheHostUnannouncedAndIsTriedAgain) {
  // Makes the first attempt to open multicast DNS fail and later ones succeed.
  log->refuse_opens = 1;
  const json::Value first = start("dec-1");
  EXPECT_FALSE(first["advertised"].get<bool>());
  EXPECT_TRUE(first["handle"].is_null());
  EXPECT_EQ(first["offers"].size(), 1u);
  // The failed attempt is not remembered as final: the next start opens the layer again, which
  // gives the count of 2 below.
  EXPECT_TRUE(start("dec-2")["advertised"].get<bool>());
  EXPECT_EQ(log->opens, 2);
}

}  // namespace
}  // namespace parimonde::desktop::commands
