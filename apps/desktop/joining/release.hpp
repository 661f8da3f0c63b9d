// Leaving a joined session. Everything of it goes, in this order: the session counter grows
// first, so a reply that lands late belongs to nobody; then the connection, the pair in
// hand, the waiting attempt, the held evidence, the holdings, the pieces, the content
// locks and the session folder with its files; then the pair in hand is handed back over
// the connection being dropped, whatever becomes of that; then the gathered corpora forget
// that decision's peer secret and connection. The seats stay. No lock is held across the
// handing back, which waits at most the client's short deadline.
#pragma once

#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/joining/joining.hpp"

namespace parimonde::desktop::joining {

// Fails only on a poisoned lock of the joining state, leaving the steps after it undone
// (a pair taken from it is then dropped without being handed back). Waits on the network:
// never on the window's thread.
Result<void> release(Joining& joining, gathering::Gathered& gathered);

}  // namespace parimonde::desktop::joining
