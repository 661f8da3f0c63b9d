/*
 * Connects an OpenFile to FFmpeg's demuxer through callbacks, so that libavformat reads and seeks
 * in the file already open instead of opening a path. MediaInput::open builds the I/O context
 * first, then hands it to a format context, which probes the data under the given whitelists. A
 * failure at any step returns none, and what was built by then is released on the way out.
 */
#include "ingest/media/media_input.hpp"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace parimonde::ingest {
namespace {

constexpr int kBufferSize = 64 * 1024;

// An empty read has to become AVERROR_EOF, since FFmpeg does not take 0 as the end of the stream.
int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* file = static_cast<OpenFile*>(opaque);
  auto n = file->read_some(std::as_writable_bytes(std::span(buf, static_cast<std::size_t>(size))));
  if (!n) return AVERROR(EIO);
  if (*n == 0) return AVERROR_EOF;
  return static_cast<int>(*n);
}

std::int64_t seek_packet(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<OpenFile*>(opaque);
  // AVSEEK_SIZE asks for the file's length and must leave the position where it is.
  if (whence & AVSEEK_SIZE) {
    auto st = file->status();
    return st ? static_cast<std::int64_t>(st->st_size) : AVERROR(EIO);
  }
  auto at = file->seek(offset, whence & ~AVSEEK_FORCE);
  return at ? static_cast<std::int64_t>(*at) : AVERROR(EIO);
}

int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

void MediaInput::IoFree::operator()(AVIOContext* io) const {
  // Freed through the context because FFmpeg may have replaced the buffer it was given;
  // avio_context_free does not free it.
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
}

void MediaInput::FormatFree::operator()(AVFormatContext* f) const { avformat_close_input(&f); }

std::optional<MediaInput> MediaInput::open(OpenFile& file, std::string_view hint,
                                           const char* containers, const char* decoders) {
  quiet_ffmpeg();
  MediaInput input;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return std::nullopt;
  input.io_.reset(
      avio_alloc_context(buffer, kBufferSize, 0, &file, read_packet, nullptr, seek_packet));
  if (!input.io_) {
    // No context took the buffer over, so it is freed here.
    av_free(buffer);
    return std::nullopt;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return std::nullopt;
  raw->pb = input.io_.get();
  // Keeps avformat_close_input from closing pb, which io_ owns.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_io_open;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", containers, 0);
  av_dict_set(&options, "codec_whitelist", decoders, 0);
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  // The name only carries the extension, which the probe weighs as a hint.
  const std::string name = hint.empty() ? std::string() : "hint." + std::string(hint);
  const int opened = avformat_open_input(&raw, name.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return std::nullopt;  // the context is freed on failure
  input.format_.reset(raw);
  return input;
}

}  // namespace parimonde::ingest
