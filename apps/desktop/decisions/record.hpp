// Recording the owner's answer to one pair: the one funnel of the A/B screen's choices.
//
// The answer becomes a "record_preference" command (a new "ev-" event on the canonical
// pair, preferring the winner or a tie without one, source JUDGED_IN_PLACE when a file of
// the pair was opened in its own application, else USER; no attribution), committed
// through the command log's road with the answer's own step inside the same transaction:
// the pair's pending opens of the last five minutes become the provenance's "in_place"
// list (older ones are deleted unrecorded, other candidates' stay), and the judgement's
// provenance (side A, the sides as sent, the opens, the evidence snapshot) is written
// beside the event. A refusal or a failure anywhere leaves nothing: no event, no log row,
// no provenance, the opens where they were.
//
// Takes the store's lock to mint the id and read the decision's graph, again for the
// transaction and again inside the view; another change may land between them and then
// shows in the view answered. The graph the answer's expectation is read from grows between
// the first two, without the lock; when something was written meanwhile it is read again,
// and at the third reading it grows inside the transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "store/model/judgement_provenance.hpp"

namespace parimonde::desktop::decisions {

// An answer as the screen sends it.
struct Choice {
  std::string decision;
  std::string left;  // the canonical pair
  std::string right;
  std::optional<std::string> winner;  // none: the two were judged equal
  bool blind = false;
  bool in_place = false;                         // a file of the pair was opened outside first
  std::optional<std::string> position_a;         // the candidate on side A, when sides applied
  std::vector<store::model::SideViewing> sides;  // stored as sent
};

// Milliseconds since the Unix epoch, 0 before it.
using Clock = std::function<std::int64_t()>;

// Commits the answer and answers the decision's view, or the first sentence met. When the
// commit succeeded and the view fails, the answer stays recorded and the view's sentence
// is answered. `clock` is read once, for the window of the pending opens.
Result<DecisionView> record_choice(GuardedStore& store, const Choice& choice,
                                   const Clock& clock = {});

}  // namespace parimonde::desktop::decisions
