// Machines of a live comparison in one process, for tests: each node has its own
// workspace, application state, joining state, gathered corpora, presence list and
// installation name, and calls the shipped commands through its own router. A host node
// also runs the real host server on loopback at a free port over the real `Hosted`,
// behind `Logged`, which logs every ask in order and may answer crafted replies in its
// place. Judge nodes send from loopback addresses of their own, as the host counts
// attempts per source. A node hears of another's host server on the network only when the
// test says so (`hears`), through a multicast DNS stand-in, as no daemon runs between test
// nodes. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/hosting/hosting.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "command/execute.hpp"
#include "network/host/served.hpp"
#include "network/pairing/discovery.hpp"
#include "network/pairing/mdns.hpp"
#include "store/media.hpp"
#include "store/workspaces.hpp"
#include "support/base64.hpp"
#include "support/json.hpp"
#include "support/sha256.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::commands::testing {

using comparators::serve::Ask;
using comparators::serve::Reply;
using namespace std::chrono_literals;

// Bounded so that a fault shows as a failure, never as a hang.
inline constexpr auto kPatience = 120s;

// The content key of `bytes`, and their standard base64, as asks and replies carry them.
inline std::string hex_of(std::string_view bytes) {
  return support::sha256_hex(std::span<const unsigned char>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}
inline std::string base64_of(std::string_view bytes) {
  return support::base64::encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The hosting side as the server reaches it: the real `Hosted`, each ask logged first.
// A script may answer an ask in its place (none: `Hosted` answers); it runs on the
// server's blocking pool and may wait, bounded, for the test.
class Logged final : public network::host::Hosting {
 public:
  using Script = std::function<std::optional<Reply>(const Ask&)>;

  explicit Logged(std::shared_ptr<hosting::Hosted> hosted) : hosted_(std::move(hosted)) {}

  std::vector<network::Offer> offered() override { return hosted_->offered(); }
  std::optional<network::host::Question> question(std::string_view decision) override {
    return hosted_->question(decision);
  }
  std::vector<std::pair<std::string, network::pairing::PeerSecret>> joined_secrets() override {
    return hosted_->joined_secrets();
  }
  Reply answer(Ask ask, std::optional<network::host::Asker> asker) override {
    Script script;
    {
      std::lock_guard lock(mutex_);
      asks_.push_back(ask);
      script = script_;
    }
    if (script)
      if (auto crafted = script(ask)) return std::move(*crafted);
    return hosted_->answer(std::move(ask), std::move(asker));
  }

  void script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<Ask> asks() const {
    std::lock_guard lock(mutex_);
    return asks_;
  }
  // Each ask as its kind and what it names: "next", "give_up L-…", "evidence c-1",
  // "judge L-…", "standing".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Ask& ask : asks()) out.push_back(line(ask));
    return out;
  }
  static std::string line(const Ask& ask) {
    std::string out(ask.kind_name());
    if (const auto* g = std::get_if<Ask::GiveUp>(&ask.kind)) out += " " + g->lease;
    if (const auto* e = std::get_if<Ask::Evidence>(&ask.kind)) out += " " + e->candidate;
    if (const auto* j = std::get_if<Ask::Judge>(&ask.kind)) out += " " + j->judgement.lease;
    return out;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    asks_.clear();
  }

 private:
  const std::shared_ptr<hosting::Hosted> hosted_;
  mutable std::mutex mutex_;
  std::vector<Ask> asks_;
  Script script_;
};

// The multicast DNS layer of a node: its browse hears what the test pushes, and whatever
// the node announces goes nowhere.
class Heard final : public network::pairing::Mdns {
 public:
  explicit Heard(std::shared_ptr<network::pairing::MdnsEvents> events)
      : events_(std::move(events)) {}
  ~Heard() override { events_->close(); }
  support::Result<std::shared_ptr<network::pairing::MdnsEvents>, std::string> browse(
      std::string_view) override {
    return events_;
  }
  bool register_service(const network::pairing::ServiceRecord&) override { return true; }
  void unregister(std::string_view) override {}

 private:
  std::shared_ptr<network::pairing::MdnsEvents> events_;
};

class Node {
 public:
  // `source`: the loopback address this node's judge client sends from.
  Node(std::string name, std::string id, std::string source) {
    auto opened = store::Store::open((folder_.path() / "workspace.parim").string());
    EXPECT_TRUE(opened) << opened.error().message();
    app = std::make_shared<AppState>();
    app->store = std::make_shared<GuardedStore>(std::move(*opened));
    app->seats = folder_.path() / "seats.json";
    EXPECT_TRUE(store::Workspaces(**app->store->lock()).insert_first_workspace());
    named = std::make_shared<Named>(std::nullopt, Instance{std::move(name), std::move(id)});
    joining = std::make_shared<joining::Joining>();
    joining->client_settings.source = std::move(source);
    gathered = std::make_shared<gathering::Gathered>();
    presence = std::make_shared<desktop::Presence>(
        [events = heard_]() -> support::Result<std::unique_ptr<network::pairing::Mdns>,
                                               std::string> {
          return std::make_unique<Heard>(events);
        });
    managed = Managed{app, named, nullptr, joining, gathered, presence, nullptr};
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }
  Node(const Node&) = delete;
  virtual ~Node() = default;

  // The command started; its answer as "ok {json}" or "refused {sentence}".
  std::future<std::string> start(const std::string& command, const std::string& args = "{}") {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    const bool routed = router->dispatch_text(command, args, [promise](commands::Reply r) {
      promise->set_value(r ? "ok " + r->text : "refused " + r.error().sentence());
    });
    EXPECT_TRUE(routed) << command;
    return future;
  }
  static std::string wait(std::future<std::string> future) {
    if (future.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the command did not end";
      std::abort();
    }
    return future.get();
  }
  std::string call(const std::string& command, const std::string& args = "{}") {
    return wait(start(command, args));
  }

  // The JSON of an "ok …" answer; null, and a failure, for anything else.
  static support::json::Value answered(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok ")) << answer;
    if (!answer.starts_with("ok ")) return nullptr;
    auto parsed = support::json::parse(std::string_view(answer).substr(3));
    EXPECT_TRUE(parsed);
    return parsed ? parsed->take_root() : support::json::Value();
  }

  // This node hears that the installation `id` hosts at 127.0.0.1:`port`, as a browse
  // would; answers once its presence list shows it.
  bool hears(const std::string& id, std::uint16_t port) {
    const std::string handle = network::pairing::instance_handle(id);
    heard_->push(network::pairing::ResolvedService{
        network::pairing::full_service_name(handle, network::pairing::kServiceType),
        {network::pairing::IpAddress::v4_of({127, 0, 0, 1})},
        port,
        {{"h", handle}}});
    for (const auto until = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(2ms))
      if (const auto found = presence->found())
        for (const auto& host : *found)
          if (host.id == handle) return true;
    ADD_FAILURE() << "the host was never heard of";
    return false;
  }

  const std::filesystem::path& folder() const { return folder_.path(); }

  // A decision row of the first workspace, ranking all its candidates.
  void add_decision(const std::string& id, const std::string& name) {
    auto lock = app->store->lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE((*lock)->connection().execute(
        "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES (?1, 'ws-default', ?2, '{\"goal\":\"rank_all\"}', 1)",
        id, name));
  }
  // A candidate whose one piece of evidence is a text file.
  void add_text_candidate(const std::string& decision, const std::string& id,
                          const std::string& text) {
    auto lock = app->store->lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(
        command::commit(**lock, decision, command::AddCandidate{kernel::CandidateId(id), id}));
    const auto path = folder_.path() / (id + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_TRUE(store::Media(**lock).append_item(id, "m-" + id, path.string(),
                                                 store::model::MediaKind::Text,
                                                 store::model::MediaRole::Primary, std::nullopt));
  }
  template <class... Args>
  std::int64_t count(const std::string& sql, const Args&... args) {
    auto lock = app->store->lock();
    auto n = (*lock)->connection().query_int64(sql, args...);
    EXPECT_TRUE(n) << sql;
    return n ? *n : -1;
  }

  std::shared_ptr<AppState> app;
  std::shared_ptr<Named> named;
  std::shared_ptr<joining::Joining> joining;
  std::shared_ptr<gathering::Gathered> gathered;
  std::shared_ptr<desktop::Presence> presence;
  Managed managed;
  NoEvents events;
  std::unique_ptr<Router> router;

 private:
  support::testing::TempFolder folder_;
  std::shared_ptr<network::pairing::MdnsEvents> heard_ =
      std::make_shared<network::pairing::MdnsEvents>();
};

class HostNode : public Node {
 public:
  // Hosting as the first start of hosting leaves it, but with `Logged` between the server
  // and `Hosted`; offers are made with `offer`.
  HostNode(std::string name, std::string id, std::string source)
      : Node(std::move(name), std::move(id), std::move(source)),
        hosted(std::make_shared<hosting::Hosted>(app->store, gathered)),
        logged(std::make_shared<Logged>(hosted)),
        host(*network::host::Host::start(logged, 0)) {
    hosted->own_machine(named->instance().id);  // as the first start of hosting sets it
    app->hosting = std::make_shared<HostingSlot>();
    **app->hosting->lock() = hosting::Running{host, hosted, std::nullopt, false};
  }

  std::uint16_t port() const { return host.address.port(); }
  // {"host":"127.0.0.1","port":…}, or another name of this machine.
  std::string at(const std::string& name = "127.0.0.1") const {
    return R"({"host":")" + name + R"(","port":)" + std::to_string(port()) + "}";
  }
  std::string code() const { return host.served->codeword()->code; }
  void offer(const std::string& decision, const std::string& name) {
    ASSERT_TRUE(hosted->offer(decision, name));
  }

  // The requests waiting for this host's user, once `n` of them are.
  std::vector<network::host::Pending> pending(std::size_t n = 1) {
    std::vector<network::host::Pending> out;
    for (const auto until = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(2ms)) {
      auto listed = host.pending();
      if (listed && listed->size() >= n) return *listed;
    }
    ADD_FAILURE() << "no request came to wait";
    return out;
  }
  // What the waiting request's join carried as its return proof.
  std::optional<std::string> previous_of(const std::string& request) {
    auto admissions = host.served->admissions.lock();
    const auto it = (*admissions)->exchanges.find(request);
    if (it == (*admissions)->exchanges.end()) return std::nullopt;
    const auto* waiting = std::get_if<network::host::Asked::Waiting>(&it->second.asked.state);
    return waiting ? waiting->previous : std::nullopt;
  }

  // The host's user confirms the request ("confirm_request"); `granted` (none: what the
  // host grants) stands in the welcome in place of the senses the host granted.
  bool confirm(const network::host::Pending& request,
               std::optional<std::vector<comparators::Sense>> granted = std::nullopt) {
    const std::string confirmed =
        call("confirm_request", R"({"request":")" + request.request + "\"}");
    if (!confirmed.starts_with("ok ")) return false;
    auto admissions = host.served->admissions.lock();
    auto* ready = std::get_if<network::host::Asked::Ready>(
        &(*admissions)->exchanges.at(request.request).asked.state);
    if (!ready) return false;
    if (granted) std::get<Reply::Joined>(ready->reply.kind).senses = *granted;
    return true;
  }
  // The host's user turns the request down.
  bool refuse(const network::host::Pending& request) {
    return hosting::refuse_request(*app, request.request).has_value();
  }

  std::shared_ptr<hosting::Hosted> hosted;
  std::shared_ptr<Logged> logged;
  network::host::Host host;
};

// Joins `host`'s decision as `judge` with `senses` (JSON), confirmed at once: the
// answer of the poll that let it in.
inline std::string joined(Node& judge, HostNode& host, const std::string& decision,
                          const std::string& senses = R"(["TEXT"])") {
  const std::string confirming =
      judge.call("join_host", R"({"at":)" + host.at() + R"(,"decision":")" + decision +
                                  R"(","senses":)" + senses + R"(,"code":")" + host.code() + "\"}");
  if (!confirming.starts_with("ok ")) return confirming;
  const auto waiting = host.pending();
  for (const auto& request : waiting)
    if (request.judge.id == judge.named->instance().id) host.confirm(request);
  return judge.call("admitted_yet");
}

// A port where nothing listens any more.
inline std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace parimonde::desktop::commands::testing
