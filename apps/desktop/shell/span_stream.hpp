// An input stream over a PieceReader (piece_reader.hpp), for an answer of the window's own
// schemes. The descriptor is closed when the stream is closed or finalised.
#pragma once

#include <gio/gio.h>

#include "apps/desktop/shell/piece_reader.hpp"

namespace parimonde::desktop::shell {

// A new stream (one reference, the caller's) that takes `reader`.
GInputStream* span_stream_new(PieceReader reader);

}  // namespace parimonde::desktop::shell
