/*
 * Writes an Unread through the caller's writer as one complete object, document before why.
 */
#include "apps/desktop/importing/sourced.hpp"

#include "support/json_write.hpp"

namespace parimonde::desktop::importing {

void write(support::json::Writer& w, const Unread& u) {
  w.begin_object().key("document").string(u.document).key("why").string(u.why).end_object();
}

}  // namespace parimonde::desktop::importing
