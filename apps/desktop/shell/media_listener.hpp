// The file channel's HTTP road, for the web view's media players, which cannot read the
// channel's own scheme: "http://127.0.0.1:PORT/asset/<secret>/<encoded path>" answers
// exactly what "asset://localhost/<encoded path>" answers (file_answer.hpp), to GET and
// HEAD only.
//
// Only this program may use it: it listens on the loopback address alone, on a port the
// system picks; the secret is drawn afresh for each run and compared in constant time; a
// request whose Host is not the listener's own "127.0.0.1:PORT" is refused, so a foreign
// page whose name is rebound to the loopback address cannot read through it. A refusal
// closes its connection. A few connections are served at once, each with deadlines for the
// head of a request, for waiting between requests and for every chunk written, so a stuck
// client frees its place; when the places are full the oldest connection that has not yet
// shown the secret gives its place to a newcomer, so only proven connections make one wait.
// Files are sent in bounded chunks, never read whole. Answers are not to be cached.
//
// Serves on a thread of its own from `start` until destroyed; `scope` must outlive it.
// Not copyable.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "apps/desktop/core/asset_scope.hpp"

namespace parimonde::desktop::shell {

class MediaListener {
 public:
  struct Limits {
    int connections = 8;
    std::chrono::seconds head{10};   // for a request's head to arrive on a new connection
    std::chrono::seconds idle{15};   // between requests on one connection
    std::chrono::seconds write{60};  // for each chunk to be taken by the client
    std::size_t chunk = 64 * 1024;
  };

  static std::expected<std::unique_ptr<MediaListener>, std::string> start(const AssetScope& scope,
                                                                          Limits limits);
  static std::expected<std::unique_ptr<MediaListener>, std::string> start(const AssetScope& scope) {
    return start(scope, Limits{});
  }
  ~MediaListener();
  MediaListener(const MediaListener&) = delete;
  MediaListener& operator=(const MediaListener&) = delete;

  // "http://127.0.0.1:PORT".
  const std::string& origin() const;
  // The address of a local file for the players: base() followed by the encoded path.
  const std::string& base() const;
  std::string url(std::string_view path) const;

  struct Server;

 private:
  explicit MediaListener(std::unique_ptr<Server> server);
  std::unique_ptr<Server> server_;
};

}  // namespace parimonde::desktop::shell
