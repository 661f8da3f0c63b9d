/*
 * Decodes the first usable audio track of an already open file and passes its samples to a sink as
 * interleaved floats. FFmpeg gets its bytes through the read and seek callbacks here and is held
 * to fixed lists of containers and decoders. decode_audio opens the container, picks a track, then
 * alternates between sending packets and draining frames, and ends with a flush. Damaged data is
 * skipped, while other decoder errors end the loop; whatever reached the sink by then stands.
 */
#include "ingest/audio_decoder.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/utf8.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace parimonde::ingest {
namespace {

constexpr int kReadBuffer = 64 * 1024;

// Demuxer names as FFmpeg registers them ("mov" serves MP4 and M4A, "matroska" WebM).
constexpr const char* kContainers = "wav,aiff,mov,mp4,m4a,ogg,matroska,webm,caf,mp3,aac,flac";

struct AllowedDecoder {
  AVCodecID id;
  const char* name;  // chosen by name so that no other decoder of the codec is taken
};

// Serves both as FFmpeg's codec whitelist and as the choice of decoder. Each codec id appears
// once, since the lookup stops at its first match. A decoder added here must give a sample format
// that to_floats accepts, or its frames are dropped without an error.
constexpr std::array kDecoders{
    AllowedDecoder{AV_CODEC_ID_PCM_U8, "pcm_u8"},
    AllowedDecoder{AV_CODEC_ID_PCM_S8, "pcm_s8"},
    AllowedDecoder{AV_CODEC_ID_PCM_S16LE, "pcm_s16le"},
    AllowedDecoder{AV_CODEC_ID_PCM_S16BE, "pcm_s16be"},
    AllowedDecoder{AV_CODEC_ID_PCM_U16LE, "pcm_u16le"},
    AllowedDecoder{AV_CODEC_ID_PCM_U16BE, "pcm_u16be"},
    AllowedDecoder{AV_CODEC_ID_PCM_S24LE, "pcm_s24le"},
    AllowedDecoder{AV_CODEC_ID_PCM_S24BE, "pcm_s24be"},
    AllowedDecoder{AV_CODEC_ID_PCM_U24LE, "pcm_u24le"},
    AllowedDecoder{AV_CODEC_ID_PCM_U24BE, "pcm_u24be"},
    AllowedDecoder{AV_CODEC_ID_PCM_S32LE, "pcm_s32le"},
    AllowedDecoder{AV_CODEC_ID_PCM_S32BE, "pcm_s32be"},
    AllowedDecoder{AV_CODEC_ID_PCM_U32LE, "pcm_u32le"},
    AllowedDecoder{AV_CODEC_ID_PCM_U32BE, "pcm_u32be"},
    AllowedDecoder{AV_CODEC_ID_PCM_F32LE, "pcm_f32le"},
    AllowedDecoder{AV_CODEC_ID_PCM_F32BE, "pcm_f32be"},
    AllowedDecoder{AV_CODEC_ID_PCM_F64LE, "pcm_f64le"},
    AllowedDecoder{AV_CODEC_ID_PCM_F64BE, "pcm_f64be"},
    AllowedDecoder{AV_CODEC_ID_PCM_ALAW, "pcm_alaw"},
    AllowedDecoder{AV_CODEC_ID_PCM_MULAW, "pcm_mulaw"},
    AllowedDecoder{AV_CODEC_ID_ADPCM_IMA_WAV, "adpcm_ima_wav"},
    AllowedDecoder{AV_CODEC_ID_ADPCM_IMA_QT, "adpcm_ima_qt"},
    AllowedDecoder{AV_CODEC_ID_ADPCM_MS, "adpcm_ms"},
    AllowedDecoder{AV_CODEC_ID_MP1, "mp1float"},
    AllowedDecoder{AV_CODEC_ID_MP2, "mp2float"},
    AllowedDecoder{AV_CODEC_ID_MP3, "mp3float"},
    AllowedDecoder{AV_CODEC_ID_AAC, "aac"},
    AllowedDecoder{AV_CODEC_ID_ALAC, "alac"},
    AllowedDecoder{AV_CODEC_ID_FLAC, "flac"},
    AllowedDecoder{AV_CODEC_ID_VORBIS, "vorbis"},
};

std::string decoder_names() {
  std::string out;
  for (const auto& d : kDecoders) {
    if (!out.empty()) out += ',';
    out += d.name;
  }
  return out;
}

// Null when the codec is not listed, when the linked FFmpeg lacks the named decoder, or when that
// name belongs to a different codec id.
const AVCodec* allowed_decoder(AVCodecID id) {
  for (const auto& d : kDecoders) {
    if (d.id != id) continue;
    const AVCodec* codec = avcodec_find_decoder_by_name(d.name);
    return codec != nullptr && codec->id == id ? codec : nullptr;
  }
  return nullptr;
}

// There is no log: FFmpeg's own messages would go to standard error.
void quiet_ffmpeg() {
  // The log level is global to the process, so one call is enough, and it silences FFmpeg for the
  // rest of the program too.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The open file as FFmpeg's byte stream, read by position so the descriptor's own offset
// is left alone.
struct Source {
  int fd;
  std::int64_t pos = 0;
};

// May return fewer bytes than asked, which FFmpeg accepts. The end of the file has to be reported
// as AVERROR_EOF, not as 0.
int read_source(void* opaque, std::uint8_t* buf, int size) {
  auto* src = static_cast<Source*>(opaque);
  for (;;) {
    const ssize_t n = ::pread(src->fd, buf, static_cast<std::size_t>(size), src->pos);
    // A signal that interrupts the read is not a failure; without the retry it would end the
    // decoding early.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    src->pos += n;
    return static_cast<int>(n);
  }
}

// Changes only `src->pos`. AVSEEK_SIZE asks for the file's length and moves nothing. A target past
// the end is accepted, and the next read then reports the end of the file.
std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* src = static_cast<Source*>(opaque);
  // AVSEEK_FORCE is a flag that can be combined with the mode, and left in it would keep the mode
  // from matching below.
  whence &= ~AVSEEK_FORCE;
  std::int64_t size = -1;
  if (whence == AVSEEK_SIZE || whence == SEEK_END) {
    struct stat st {};
    if (::fstat(src->fd, &st) != 0) return AVERROR(errno);
    size = st.st_size;
    if (whence == AVSEEK_SIZE) return size;
  }
  std::int64_t to = 0;
  switch (whence) {
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = src->pos + offset;
      break;
    case SEEK_END:
      // The offset is normally negative here: size 1000 and offset -128 give position 872.
      to = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  src->pos = to;
  return to;
}

// The demuxer reads the given stream and nothing else.
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The buffer is freed through the context because FFmpeg may have replaced the one first
// allocated, and avio_context_free does not free it.
struct IoFree {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct InputFree {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Integer samples are brought into the range -1 to 1. Floating-point samples are not clamped, so
// they can lie outside it.
template <class T>
float scaled(T v);
// Unsigned samples have silence at 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
template <>
float scaled(std::uint8_t v) {
  return static_cast<float>(v) / 128.0f - 1.0f;
}
template <>
float scaled(std::int16_t v) {
  return static_cast<float>(v) / 32768.0f;
}
template <>
float scaled(std::int32_t v) {
  return static_cast<float>(static_cast<double>(v) / 2147483648.0);
}
template <>
float scaled(float v) {
  return v;
}
template <>
float scaled(double v) {
  return static_cast<float>(v);
}

// T must match the frame's sample format. Packed frames hold all channels in plane 0, already in
// output order. Planar frames have one plane per channel, so with 2 channels, sample 3 of channel
// 1 goes to index 3 * 2 + 1 = 7. extended_data is used because it also reaches channels beyond the
// fixed size of `data`.
template <class T>
void interleave(const AVFrame& frame, int channels, bool planar, std::vector<float>& out) {
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  const auto chans = static_cast<std::size_t>(channels);
  out.resize(frames * chans);
  if (!planar) {
    const T* in = reinterpret_cast<const T*>(frame.extended_data[0]);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = scaled(in[i]);
    return;
  }
  for (std::size_t c = 0; c < chans; ++c) {
    const T* in = reinterpret_cast<const T*>(frame.extended_data[c]);
    for (std::size_t i = 0; i < frames; ++i) out[i * chans + c] = scaled(in[i]);
  }
}

// The frame as interleaved floats; false for a sample format no allowed decoder gives.
bool to_floats(const AVFrame& frame, int channels, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  // A planar format and its packed twin share a sample type, so one case serves both: S16 and S16P
  // each arrive as S16.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      interleave<std::uint8_t>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_S16:
      interleave<std::int16_t>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_S32:
      interleave<std::int32_t>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_FLT:
      interleave<float>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_DBL:
      interleave<double>(frame, channels, planar, out);
      return true;
    default:
      return false;
  }
}

// Hands every frame the decoder has ready to the sink. False when decoding must end.
bool drain(AVCodecContext& codec, AVFrame& frame, std::vector<float>& samples,
           const AudioSink& sink) {
  for (;;) {
    const int got = avcodec_receive_frame(&codec, &frame);
    // EAGAIN means that the decoder wants another packet. Invalid data ends only this round, so
    // later packets can still be decoded.
    if (got == AVERROR(EAGAIN) || got == AVERROR_INVALIDDATA) return true;
    // AVERROR_EOF also ends here, once a flushed decoder is empty.
    if (got < 0) return false;
    const int channels = frame.ch_layout.nb_channels;
    // `samples` is overwritten by the next frame, so a sink must not keep a view of it. Channels
    // and rate come from each frame and can change midway.
    if (frame.nb_samples > 0 && channels > 0 && to_floats(frame, channels, samples))
      sink(samples, channels, frame.sample_rate);
    av_frame_unref(&frame);
  }
}

}  // namespace

// The text after the last dot, borrowed from `file_name`: "a.b.wav" gives "wav". A name whose only
// dot comes first, such as ".wav", has no extension.
std::string_view extension_hint(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = file_name.substr(dot + 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(ext.data());
  const auto length = static_cast<std::int32_t>(ext.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for ill-formed UTF-8, and the whole hint is then dropped.
    if (c < 0) return {};
  }
  return ext;
}

// The descriptor stays the caller's and is not closed here. A failure up to opening the container
// gives `unrecognised`, and a container with no track that can be decoded gives `no_decoder`.
// After that the result is `read`, even when reading stops early or no samples came out.
Decoded decode_audio(int fd, std::string_view hint, const AudioSink& sink) {
  quiet_ffmpeg();
  Source source{fd};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
  if (buffer == nullptr) return Decoded::unrecognised;
  // Declared after `source` and before `input`, so that the container closes first, while its
  // stream and the callbacks' state still exist.
  std::unique_ptr<AVIOContext, IoFree> io(
      avio_alloc_context(buffer, kReadBuffer, 0, &source, read_source, nullptr, seek_source));
  // Without a context nothing else owns the buffer, so it is freed here.
  if (!io) {
    av_free(buffer);
    return Decoded::unrecognised;
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return Decoded::unrecognised;
  raw->pb = io.get();
  // Tells FFmpeg that the stream is the caller's, so closing the container leaves it to IoFree.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_io_open;
  // The lists are copied with av_strdup because FFmpeg frees them together with the context.
  raw->format_whitelist = av_strdup(kContainers);
  raw->codec_whitelist = av_strdup(decoder_names().c_str());
  raw->protocol_whitelist = av_strdup("none");
  // The hint travels as a made-up name: FFmpeg weighs only its extension.
  const std::string name = hint.empty() ? std::string() : "recording." + std::string(hint);
  // A context that fails to open is freed by FFmpeg.
  if (avformat_open_input(&raw, name.c_str(), nullptr, nullptr) < 0) return Decoded::unrecognised;
  std::unique_ptr<AVFormatContext, InputFree> input(raw);

  int track = -1;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  // A track counts only once its decoder has opened, so cover art or a track that cannot be
  // decoded does not hide a usable one after it.
  for (unsigned i = 0; i < input->nb_streams && track < 0; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    const AVCodec* decoder = allowed_decoder(par->codec_id);
    if (decoder == nullptr) continue;
    std::unique_ptr<AVCodecContext, CodecFree> candidate(avcodec_alloc_context3(decoder));
    if (!candidate || avcodec_parameters_to_context(candidate.get(), par) < 0) continue;
    if (avcodec_open2(candidate.get(), decoder, nullptr) < 0) continue;
    track = static_cast<int>(i);
    codec = std::move(candidate);
  }
  if (track < 0) return Decoded::no_decoder;
  // Spares the demuxer work on the other streams. Their packets may still turn up, so the loop
  // below checks the index as well.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != track) input->streams[i]->discard = AVDISCARD_ALL;

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return Decoded::read;
  std::vector<float> samples;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index != track) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    // The decoder keeps its own reference to the data it needs, so the packet can be reused at
    // once.
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) break;
    if (!drain(*codec, *frame, samples, sink)) break;
  }
  // What the decoder still holds, as at the end of any stream.
  if (avcodec_send_packet(codec.get(), nullptr) >= 0) drain(*codec, *frame, samples, sink);
  return Decoded::read;
}

}  // namespace parimonde::ingest
