// A host on loopback for the conformance client: it offers "dec-1", prints its port and code,
// lists each request as it begins to wait ("pending {exchange} {digits}"), and confirms the
// waiting requests, as hosting does, whenever a line "confirm" arrives on its input. It ends
// when its input closes.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"

namespace {

using namespace parimonde;
using namespace parimonde::network;
using namespace parimonde::network::host;
using comparators::serve::Ask;
using comparators::serve::Reply;

struct Fixed final : Hosting {
  std::vector<Offer> offered() override { return {{"dec-1", "Logos", 3}}; }
  std::optional<Question> question(std::string_view decision) override {
    if (decision != "dec-1") return std::nullopt;
    return Question{"Which logo reads best?", 4};
  }
  Reply answer(Ask ask, std::optional<Asker>) override {
    if (std::holds_alternative<Ask::TheQuestion>(ask.kind))
      return Reply{Reply::Question{"Which logo reads best?", 4}};
    if (std::holds_alternative<Ask::Standing>(ask.kind))
      return Reply{Reply::Standing{1, 2, 0, false}};
    // An answer large enough to be sealed while it is written.
    if (const auto* blob = std::get_if<Ask::Blob>(&ask.kind))
      return Reply{Reply::Blob{blob->hash, std::string(400000, 'A')}};
    return Reply{Reply::Refused{"nothing of that kind here"}};
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override { return {}; }
};

}  // namespace

int main() {
  auto host = Host::start(std::make_shared<Fixed>(), 0);
  if (!host) {
    std::cerr << host.error().message() << "\n";
    return 1;
  }
  std::cout << "port " << host->address.port() << "\ncode " << host->served->codeword()->code
            << std::endl;
  std::thread([served = host->served] {
    std::set<std::string> listed;
    for (;;) {
      if (auto pending = served->pending())
        for (const auto& p : *pending)
          if (listed.insert(p.request).second)
            std::cout << "pending " << p.request << " " << p.digits << std::endl;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "confirm") continue;
    if (auto pending = host->served->pending())
      for (const auto& p : *pending)
        testing::admit_waiting(*host->served, p.request, "Which logo reads best?", 4);
  }
  return 0;
}
