/*
 * Opens a container, picks the first track whose allow-listed decoder opens, and passes its sound
 * to the sink as interleaved floats. Packets go in one at a time, and after each one drain takes
 * out the frames that are ready, converts them and calls the sink; a last empty send brings out
 * what the decoder held back. One sample buffer is reused for all frames, so the span a sink
 * receives holds good only during that call.
 */
#include "ingest/media/audio_decoder.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ingest/media/media_input.hpp"

namespace parimonde::ingest {
namespace {

// Demuxer names as FFmpeg registers them ("mov" serves MP4 and M4A, "matroska" WebM).
constexpr const char* kContainers = "wav,aiff,mov,mp4,m4a,ogg,matroska,webm,caf,mp3,aac,flac";

struct AllowedDecoder {
  AVCodecID id;
  const char* name;  // chosen by name so that no other decoder of the codec is taken
};

// Each codec appears once, because the lookup stops at the first entry with its id. The same table
// makes the name list given to the demuxer, so an entry added here reaches both.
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

// Joins the names with commas, the form FFmpeg takes its allow-lists in: "pcm_u8,pcm_s8,...".
std::string decoder_names() {
  std::string out;
  for (const auto& d : kDecoders) {
    if (!out.empty()) out += ',';
    out += d.name;
  }
  return out;
}

const AVCodec* allowed_decoder(AVCodecID id) {
  for (const auto& d : kDecoders) {
    if (d.id != id) continue;
    const AVCodec* codec = avcodec_find_decoder_by_name(d.name);
    // The name may be absent from the FFmpeg build in use, or stand for another codec there;
    // either way the track counts as having no decoder.
    return codec != nullptr && codec->id == id ? codec : nullptr;
  }
  return nullptr;
}

// FFmpeg's free functions take the address of a pointer so as to null it. Here that is the
// deleter's own copy, which is enough, as unique_ptr drops its pointer itself.
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

template <class T>
float scaled(T v);
template <>
float scaled(std::uint8_t v) {
  // Unsigned samples are centred on 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
  return static_cast<float>(v) / 128.0f - 1.0f;
}
template <>
float scaled(std::int16_t v) {
  return static_cast<float>(v) / 32768.0f;
}
template <>
float scaled(std::int32_t v) {
  // The lowest value gives exactly -1, while the highest, 2147483647, rounds to 1.0 when narrowed
  // to float.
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

// Packed frames hold all channels in one plane, already interleaved, and are converted straight
// through. Planar frames hold one plane per channel, so sample i of channel c goes to i * chans +
// c: in stereo, sample 3 of the second channel lands at 7. T must be the frame's real sample type,
// since the planes are plain bytes.
template <class T>
void interleave(const AVFrame& frame, int channels, bool planar, std::vector<float>& out) {
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  const auto chans = static_cast<std::size_t>(channels);
  out.resize(frames * chans);
  if (!planar) {
    // extended_data covers all planes, whereas data has room for a fixed number of them and would
    // fall short with many channels.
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
  // Folding the planar formats onto their packed twins lets one case serve both; planar has
  // already noted the layout.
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
    // EAGAIN means the decoder wants another packet, and invalid data spoils just the current one,
    // so the caller goes on in both cases. Other errors, and the end of the stream after the final
    // flush, return false.
    if (got == AVERROR(EAGAIN) || got == AVERROR_INVALIDDATA) return true;
    if (got < 0) return false;
    const int channels = frame.ch_layout.nb_channels;
    // An empty frame or one of an unlisted format is passed over without ending the track.
    if (frame.nb_samples > 0 && channels > 0 && to_floats(frame, channels, samples))
      sink(samples, channels, frame.sample_rate);
    av_frame_unref(&frame);
  }
}

}  // namespace

Decoded decode_audio(OpenFile& file, std::string_view hint, const AudioSink& sink) {
  // Declared before the codec, packet and frame, so it is destroyed after them.
  auto opened = MediaInput::open(file, hint, kContainers, decoder_names().c_str());
  if (!opened) return Decoded::unrecognised;
  AVFormatContext* input = &opened->context();

  int track = -1;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  for (unsigned i = 0; i < input->nb_streams && track < 0; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    const AVCodec* decoder = allowed_decoder(par->codec_id);
    if (decoder == nullptr) continue;
    std::unique_ptr<AVCodecContext, CodecFree> candidate(avcodec_alloc_context3(decoder));
    // A track whose decoder cannot be set up is passed over, and the search goes on with the next
    // one.
    if (!candidate || avcodec_parameters_to_context(candidate.get(), par) < 0) continue;
    if (avcodec_open2(candidate.get(), decoder, nullptr) < 0) continue;
    track = static_cast<int>(i);
    codec = std::move(candidate);
  }
  if (track < 0) return Decoded::no_decoder;
  // Lets the demuxer skip the other tracks' data; the check on stream_index below still catches
  // packets it returns anyway.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != track) input->streams[i]->discard = AVDISCARD_ALL;

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return Decoded::read;
  std::vector<float> samples;
  // The end of the file and a read error both come back negative and end the loop alike.
  while (av_read_frame(input, packet.get()) >= 0) {
    if (packet->stream_index != track) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    // The decoder keeps its own reference to the data it accepted, so the packet can be emptied at
    // once for the next read.
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) break;
    if (!drain(*codec, *frame, samples, sink)) break;
  }
  // What the decoder still holds, as at the end of any stream.
  if (avcodec_send_packet(codec.get(), nullptr) >= 0) drain(*codec, *frame, samples, sink);
  return Decoded::read;
}

}  // namespace parimonde::ingest
