// An FFmpeg demuxer that reads one open file and nothing else, for every reader of sound
// and video in this module. Only the listed demuxers are probed into, and only the listed
// decoders may be opened for it (by the stream-info pass among others); the demuxer may
// not open any file or address of its own (an MP4 reference to another file, say).
// FFmpeg's own messages are silenced: the program keeps no log.
//
// The file is read from its current position through a 64 KiB buffer; it must outlive the
// input, which is movable and not copyable. Blocking; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ingest/open_file.hpp"

struct AVFormatContext;
struct AVIOContext;

namespace parimonde::ingest {

class MediaInput {
 public:
  // `containers` and `decoders` are FFmpeg's comma-separated name lists. `hint` is the
  // file's extension (no dot), weighed by the probe; empty for none. None when the probe
  // fails or finds a container not on the list.
  static std::optional<MediaInput> open(OpenFile& file, std::string_view hint,
                                        const char* containers, const char* decoders);

  AVFormatContext& context() const { return *format_; }

 private:
  struct IoFree {
    void operator()(AVIOContext* io) const;
  };
  struct FormatFree {
    void operator()(AVFormatContext* f) const;
  };
  MediaInput() = default;
  // Declared first so that it goes last: the demuxer reads through it until it closes.
  std::unique_ptr<AVIOContext, IoFree> io_;
  std::unique_ptr<AVFormatContext, FormatFree> format_;
};

}  // namespace parimonde::ingest
