// The host server's shared state, the interface through which it reaches the workspace,
// and the handle a start returns.
//
// `Served` is made once per start and shared by every connection task and the desktop's
// `Host`. Each field behind a lock is guarded by that lock alone, and each lock carries
// the name its failure reports. The locks are held for short sections that never wait for
// the network, and never two at once ("peer secrets" only inside "admissions").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "comparators/serve.hpp"
#include "network/error.hpp"
#include "network/host/admissions.hpp"
#include "network/host/clocks.hpp"
#include "network/host/codeword.hpp"
#include "network/host/gate.hpp"
#include "network/host/limits.hpp"
#include "network/host/poisoned.hpp"
#include "network/host/slots.hpp"
#include "network/host/tally.hpp"
#include "network/offer.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::network::host {

// The question a decision's judges are asked, and its version.
struct Question {
  std::string criterion;
  std::uint32_t version = 0;
  bool operator==(const Question&) const = default;
};

// Who asks: the judge id and the decision it was admitted to, as the server recorded them.
struct Asker {
  std::string judge;
  std::string decision;
};

// The bytes of a file that a reply carries, read in order only as its answer is written,
// so that neither they nor their text are ever whole in the host's memory.
class Content {
 public:
  virtual ~Content() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the next bytes. Throws when they cannot be read (the file shrank, say):
  // the answer then breaks off, and the judge's check of the bytes would refuse them anyway.
  virtual void read(std::span<std::uint8_t> out) = 0;
};

// A reply, and for a "blob" or "piece" reply whose text is left empty, the content that
// text is the base64 of.
struct Answered {
  comparators::serve::Reply reply;
  std::unique_ptr<Content> content;
};

// What the server reads of the workspace, and nothing else. An implementation is shared
// by the worker threads of every connection, may be called on several at once, and must
// stay valid while the server runs.
class Hosting {
 public:
  virtual ~Hosting() = default;
  // The decisions on offer at the moment of the call.
  virtual std::vector<Offer> offered() = 0;
  // Nothing when the decision is not on offer or cannot be read.
  virtual std::optional<Question> question(std::string_view decision) = 0;
  // A reply for every ask, a refusal included. `asker` is none for an ask of another
  // judge's machine reaching this one through a peer exchange.
  virtual comparators::serve::Reply answer(comparators::serve::Ask ask,
                                           std::optional<Asker> asker) = 0;
  // The same reply, a file's content in it perhaps left to be read while the answer is
  // written: what the server asks. A hosting that has no such content answers whole.
  virtual Answered answer_streamed(comparators::serve::Ask ask, std::optional<Asker> asker) {
    return {answer(std::move(ask), std::move(asker)), nullptr};
  }
  // The peer secrets of the decisions this installation joined as a judge elsewhere, in
  // decision-id order; none when the lock over them is found poisoned.
  virtual std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() = 0;
};

// A task of the server that cannot go on: a named lock found poisoned, or no random value
// for a new pairing code.
class Fault {
 public:
  Fault(PoisonedLock lock) : fault_(lock) {}            // NOLINT: implicit on purpose
  Fault(NetworkError error) : fault_(std::move(error)) {}  // NOLINT
  const PoisonedLock* poisoned() const { return std::get_if<PoisonedLock>(&fault_); }
  std::string message() const;

 private:
  std::variant<PoisonedLock, NetworkError> fault_;
};

template <class T>
using Faulty = support::Result<T, Fault>;

class Served {
 public:
  // Six fresh characters of a pairing code, or the random source's failure.
  using Codes = std::function<network::Result<std::string>()>;

  // `first` is the code in force at the start; `codes` mints the later ones.
  Served(std::shared_ptr<Hosting> hosting, const Limits& limits, Clocks clocks, Codes codes,
         Codeword first);
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  // The code in force, first replaced by a fresh one once its deadline is reached.
  Faulty<Codeword> codeword();
  // A knock's use of the code: the code in force, replaced first when it is expired or
  // 200 knocks not taken back have been answered with it; the knock joins its log.
  // Answers the code the knock is answered with.
  Faulty<std::string> knock();
  // Takes back one knock's cost once the judge has proven it knew `code`: the newest
  // attempt of `source` from the tallies, then, while `code` is still in force, the newest
  // entry of its knock log. "sources" and "the pairing code" are taken one after the other.
  Locked<void> proven(std::string_view code, const Address& source);
  // A new code in place of the one in force (the host user's "new code").
  Faulty<Codeword> replace_code();
  // Sweeps, then lists the requests awaiting the host user's confirmation, oldest first.
  Locked<std::vector<Pending>> pending();

  Named<Admissions> admissions;
  Named<Codeword> pairing_code;
  // One per decision, minted when a confirmation first settles a request for it.
  Named<std::map<std::string, pairing::PeerSecret, std::less<>>> peer_secrets;
  Named<Sources> sources;
  const std::shared_ptr<Hosting> hosting;
  // The large bodies being read under each admission's token; a lock of its own.
  const std::shared_ptr<Slots> slots = Slots::make();
  // Places among the large answers sealed and held at once: a third waits.
  const std::shared_ptr<Gate> sealing = Gate::make(2);
  const Limits limits;
  const Clocks clocks;

 private:
  Faulty<Codeword> mint() const;
  Codes codes_;
};

// Why a server did not start: the system's error on opening its IPv4 listener, or no
// random value for its first code.
class StartError {
 public:
  explicit StartError(std::error_code system) : fault_(system) {}
  explicit StartError(Fault fault) : fault_(std::move(fault)) {}
  // The system's error, when that is why.
  const std::error_code* system() const { return std::get_if<std::error_code>(&fault_); }
  std::string message() const;

 private:
  std::variant<std::error_code, Fault> fault_;
};

// A started server. Its listeners and loops run until the process ends; dropping the
// `Host` stops nothing.
struct Host {
  // The IPv4 listener: 0.0.0.0 and the port judges use (the IPv6 listener's too).
  boost::asio::ip::tcp::endpoint address;
  std::shared_ptr<Served> served;

  // `start_limited` with the default limits and clocks. Port 0 asks for any free port.
  static support::Result<Host, StartError> start(std::shared_ptr<Hosting> hosting,
                                                 std::uint16_t port);
  // Builds `Served` with a fresh code, the router and the listeners; fails only when the
  // IPv4 listener cannot be opened or its address read (or no code can be drawn), with
  // nothing left running.
  static support::Result<Host, StartError> start_limited(std::shared_ptr<Hosting> hosting,
                                                         std::uint16_t port,
                                                         const Limits& limits,
                                                         Clocks clocks = {});

  Locked<std::vector<Pending>> pending() const { return served->pending(); }
};

}  // namespace parimonde::network::host
