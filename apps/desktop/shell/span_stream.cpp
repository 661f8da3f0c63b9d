#include "apps/desktop/shell/span_stream.hpp"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace parimonde::desktop::shell {
namespace {

struct State {
  int fd = -1;
  std::vector<Piece> pieces;
  std::size_t index = 0;     // the piece being read
  std::uint64_t within = 0;  // bytes of it already read
};

}  // namespace
}  // namespace parimonde::desktop::shell

using parimonde::desktop::shell::State;

struct ParimondeSpanStream {
  GInputStream parent;
  State* state;
};
struct ParimondeSpanStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ParimondeSpanStream, parimonde_span_stream, G_TYPE_INPUT_STREAM)

static void close_fd(State* s) {
  if (s->fd >= 0) {
    ::close(s->fd);
    s->fd = -1;
  }
}

static gssize span_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                        GError** error) {
  State* s = reinterpret_cast<ParimondeSpanStream*>(stream)->state;
  char* out = static_cast<char*>(buffer);
  gsize done = 0;
  while (done < count && s->index < s->pieces.size()) {
    const auto& piece = s->pieces[s->index];
    std::uint64_t left = piece.size() - s->within;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, count - done));
    if (piece.length == 0) {
      std::copy_n(piece.bytes.data() + s->within, want, out + done);
    } else {
      ssize_t n = ::pread(s->fd, out + done, want, static_cast<off_t>(piece.offset + s->within));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (done > 0) return static_cast<gssize>(done);
        int e = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(e), g_strerror(e));
        return -1;
      }
      if (n == 0) {  // the file got shorter since it was measured
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "file ended early");
        return done > 0 ? static_cast<gssize>(done) : -1;
      }
      want = static_cast<std::size_t>(n);
    }
    done += want;
    s->within += want;
    if (s->within == piece.size()) {
      ++s->index;
      s->within = 0;
    }
  }
  return static_cast<gssize>(done);
}

static gboolean span_close(GInputStream* stream, GCancellable*, GError**) {
  close_fd(reinterpret_cast<ParimondeSpanStream*>(stream)->state);
  return TRUE;
}

static void span_finalize(GObject* object) {
  State* s = reinterpret_cast<ParimondeSpanStream*>(object)->state;
  close_fd(s);
  delete s;
  G_OBJECT_CLASS(parimonde_span_stream_parent_class)->finalize(object);
}

static void parimonde_span_stream_class_init(ParimondeSpanStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = span_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = span_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = span_close;
}

static void parimonde_span_stream_init(ParimondeSpanStream* self) { self->state = new State; }

namespace parimonde::desktop::shell {

GInputStream* span_stream_new(int fd, std::vector<Piece> pieces) {
  auto* stream =
      static_cast<ParimondeSpanStream*>(g_object_new(parimonde_span_stream_get_type(), nullptr));
  stream->state->fd = fd;
  stream->state->pieces = std::move(pieces);
  return G_INPUT_STREAM(stream);
}

}  // namespace parimonde::desktop::shell
