// Shared by the tests of the hosting rows: the router over a temporary workspace with the
// hosting slot, the installation's name, the gathered corpora and a presence list whose
// multicast DNS layer is the tests' own (it records what is announced and withdrawn).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/commands/tests/routed.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "store/candidates.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands::testing {

namespace pairing = network::pairing;

// Takes every registration and keeps a log of them; browses nothing.
struct Announcing final : pairing::Mdns {
  struct Log {
    std::vector<pairing::ServiceRecord> registered;
    std::vector<std::string> withdrawn;
    int refuse_opens = 0;
    int opens = 0;
  };
  explicit Announcing(std::shared_ptr<Log> log) : log(std::move(log)) {}
  support::Result<std::shared_ptr<pairing::MdnsEvents>, std::string> browse(
      std::string_view) override {
    return std::unexpected(std::string("not browsing here"));
  }
  bool register_service(const pairing::ServiceRecord& record) override {
    log->registered.push_back(record);
    return true;
  }
  void unregister(std::string_view name) override { log->withdrawn.emplace_back(name); }
  std::shared_ptr<Log> log;
};

class HostingRows : public Routed {
 protected:
  static constexpr const char* kInstallation = "host-installation-id";

  HostingRows() {
    state->hosting = std::make_shared<HostingSlot>();
    state->seats = tmp.path() / "seats.json";
    managed.named =
        std::make_shared<desktop::Named>(std::nullopt, desktop::Instance{"Host", kInstallation});
    managed.gathered = std::make_shared<gathering::Gathered>();
    managed.presence = std::make_shared<desktop::Presence>(
        [log = log]() -> support::Result<std::unique_ptr<pairing::Mdns>, std::string> {
          ++log->opens;
          if (log->refuse_opens > 0) {
            --log->refuse_opens;
            return std::unexpected(std::string("no daemon"));
          }
          return std::make_unique<Announcing>(log);
        });
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }

  // The status a row answered, parsed; a refusal fails the test and answers null.
  support::json::Value answered(const std::string& name, const std::string& args = "{}") {
    const std::string got = call(name, args);
    EXPECT_TRUE(got.starts_with("ok ")) << name << " " << args << ": " << got;
    if (!got.starts_with("ok ")) return nullptr;
    auto parsed = support::json::parse(got.substr(3));
    EXPECT_TRUE(parsed);
    return parsed ? parsed->take_root() : support::json::Value();
  }
  support::json::Value start(const std::string& decision) {
    return answered("start_hosting", R"({"decision":")" + decision + R"("})");
  }
  support::json::Value stop(const std::string& decision) {
    return answered("stop_hosting", R"({"decision":")" + decision + R"("})");
  }

  void add_candidate(const std::string& decision, const std::string& id) {
    store::NewCandidate candidate;
    candidate.title = id;
    EXPECT_TRUE(store::Candidates(**state->store->lock()).add_candidate(decision, id, candidate));
  }

  // A fresh process's hosting: nothing hosted yet.
  void restart() { state->hosting = std::make_shared<HostingSlot>(); }
  // The running server's seats, decision to judge to name.
  std::map<std::string, std::map<std::string, std::string>> seats() {
    std::map<std::string, std::map<std::string, std::string>> out;
    auto slot = state->hosting->lock();
    if (!slot || !**slot) return out;
    auto admissions = (**slot)->host.served->admissions.lock();
    for (const auto& [decision, judges] : (*admissions)->seats)
      for (const auto& [judge, name] : judges) out[decision][judge] = name;
    return out;
  }

  std::shared_ptr<Announcing::Log> log = std::make_shared<Announcing::Log>();
};

}  // namespace parimonde::desktop::commands::testing
