/*
 * Adapts a PieceReader to GIO as a GInputStream subclass: the class table sends reads and closes
 * to the reader that each instance owns. Construction has two steps, since GObject passes init no
 * C++ arguments: init makes an empty reader, then span_stream_new moves the caller's into it.
 */
#include "apps/desktop/shell/span_stream.hpp"

using parimonde::desktop::shell::PieceReader;

struct ParimondeSpanStream {
  GInputStream parent;
  // A pointer, because GObject hands out zeroed memory and runs no C++ constructor or destructor
  // on it.
  PieceReader* reader;
};
struct ParimondeSpanStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ParimondeSpanStream, parimonde_span_stream, G_TYPE_INPUT_STREAM)

static gssize span_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                        GError** error) {
  PieceReader* reader = reinterpret_cast<ParimondeSpanStream*>(stream)->reader;
  auto got = reader->read(static_cast<char*>(buffer), count);
  // A count of 0 without an error tells GIO that the stream has ended.
  if (got.error == 0) return static_cast<gssize>(got.count);
  if (got.error < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "file ended early");
  } else {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(got.error), g_strerror(got.error));
  }
  return -1;
}

static gboolean span_close(GInputStream* stream, GCancellable*, GError**) {
  reinterpret_cast<ParimondeSpanStream*>(stream)->reader->close();
  return TRUE;
}

static void span_finalize(GObject* object) {
  // GInputStream's dispose closes a stream still open, and it runs before finalize, so span_close
  // still finds the reader alive.
  delete reinterpret_cast<ParimondeSpanStream*>(object)->reader;
  G_OBJECT_CLASS(parimonde_span_stream_parent_class)->finalize(object);
}

static void parimonde_span_stream_class_init(ParimondeSpanStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = span_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = span_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = span_close;
}

static void parimonde_span_stream_init(ParimondeSpanStream* self) {
  self->reader = new PieceReader;
}

namespace parimonde::desktop::shell {

GInputStream* span_stream_new(PieceReader reader) {
  auto* stream =
      static_cast<ParimondeSpanStream*>(g_object_new(parimonde_span_stream_get_type(), nullptr));
  *stream->reader = std::move(reader);
  return G_INPUT_STREAM(stream);
}

}  // namespace parimonde::desktop::shell
