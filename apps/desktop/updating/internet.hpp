// The one `Wire` over the HTTP client (libcurl): user agent "Parimonde", 6 s to connect,
// 12 s for the whole request, HTTPS only (also where a redirect leads), at most two
// redirects followed. One agent for the process: every request shares its connections.
// Safe to use from any number of threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/updating/wire.hpp"

namespace parimonde::desktop::updating {

class Internet final : public Wire {
 public:
  // `trust` replaces the system's certificate authorities (a test's own), when given.
  static std::shared_ptr<Wire> make(std::optional<std::string> trust = std::nullopt);
  ~Internet() override;
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;

  support::Result<Reply, Unreachable> get(const std::string& url, const Pairs& query,
                                          const Pairs& headers) override;

  struct Shared;

 private:
  explicit Internet(std::optional<std::string> trust);
  std::optional<std::string> trust_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace parimonde::desktop::updating
