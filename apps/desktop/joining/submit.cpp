/*
 * Sends one judgement and settles who has the lease afterwards. submit_judgement takes the lease
 * out of joining.lease under its lock, sent asks the host with that lock let go, and a failure
 * takes the lock again to decide where the lease goes.
 */
#include "apps/desktop/joining/submit.hpp"

#include <utility>

#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::joining {

namespace {

using comparators::serve::Ask;
using comparators::serve::Reply;
using network::NetworkError;

// A receipt is the only success. A refusal keeps the host's reason, and a reply of another kind
// becomes an error that shows it.
network::Result<Recorded> sent(const Connection& connection, comparators::Judgement judgement) {
  const Ask ask{Ask::Judge{connection.decision(), std::move(judgement)}};
  const Reply reply = TRY(on_network(connection.ask(ask)));
  if (const auto* recorded = std::get_if<Reply::Recorded>(&reply.kind))
    return Recorded{recorded->crosscheck};
  if (const auto* refused = std::get_if<Reply::Refused>(&reply.kind))
    return std::unexpected(NetworkError::refused(refused->because));
  return std::unexpected(NetworkError::unexpected("expected a receipt, got " + shown(reply)));
}

}  // namespace

Result<Recorded> submit_judgement(Joining& joining, std::string_view lease,
                                  comparators::Verdict verdict,
                                  std::optional<std::string> because) {
  const std::uint64_t session = joining.session.load();
  const std::shared_ptr<Connection> connection = TRY(joining::connection(joining));
  comparators::Lease answered;
  {
    auto in_hand = TRY(joining.lease.lock());
    if (!*in_hand) return std::unexpected(JoiningError::said(std::string(kNothingToAnswer)));
    if ((*in_hand)->id != lease)
      return std::unexpected(JoiningError::said(std::string(kNoLongerInHand)));
    // Moving the lease out leaves the optional engaged, so the reset is what makes the hand read
    // as empty.
    answered = std::move(**in_hand);
    in_hand->reset();
  }
  // A reason of white space alone is sent as no reason; other text goes untrimmed.
  if (because && support::trim_white(*because).empty()) because.reset();

  auto recorded = sent(*connection, comparators::Judgement{answered.id, verdict, because});
  if (recorded) return *recorded;

  bool give_back = false;
  {
    auto in_hand = TRY(joining.lease.lock());
    // Compared under the lease's lock. release raises the counter before it empties the hand, so a
    // leave is either seen here or comes later and takes the lease put back.
    if (joining.session.load() == session) {
      if (!*in_hand)
        *in_hand = std::move(answered);
      else
        give_back = true;
    }
  }
  // Done after the lock is let go, since it waits on the network. Its outcome is ignored: the
  // caller gets the error of the answer itself.
  if (give_back) (void)on_network(connection->give_up(answered.id));
  return std::unexpected(std::move(recorded.error()));
}

}  // namespace parimonde::desktop::joining
