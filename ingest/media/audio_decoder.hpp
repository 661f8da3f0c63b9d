// Decoding one recording through FFmpeg, restricted to allow-lists: the containers WAV,
// AIFF, MP4/M4A, Ogg, Matroska/WebM, CAF and bare MPEG audio, AAC and FLAC streams; the
// decoders of linear PCM (with A-law and mu-law), IMA and Microsoft ADPCM, MPEG audio
// layers 1 to 3, AAC, ALAC, FLAC and Vorbis. No other demuxer or decoder is ever opened
// (Opus has none), and the demuxer may not open any file or address of its own (an MP4
// reference to another file, say): it reads only the open file it is given.
//
// Every decoded buffer reaches the sink as 32-bit float samples, interleaved frame by
// frame, by the fixed rule of its sample format: unsigned 8-bit v/128 - 1, signed 16-bit
// v/32768, signed 32-bit v/2^31 in double precision (FFmpeg holds 24-bit samples there,
// shifted up, which gives the same values as v/2^23), 32-bit float as it is, 64-bit float
// rounded to 32 bits. Nothing is resampled.
//
// Blocking; keeps no state between calls; safe to run on several threads at once.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "ingest/open_file.hpp"

namespace parimonde::ingest {

// One decoded buffer: samples interleaved, with the channel count and sample rate the
// decoder reported for it.
using AudioSink =
    std::function<void(std::span<const float> interleaved, int channels, int sample_rate)>;

enum class Decoded {
  unrecognised,  // the container is not recognised or not allowed
  no_decoder,    // no track has an allowed decoder that opens
  read,          // the first such track was read to its end, or to the first failure
};

// Decodes the first track, in the container's order, whose codec has an allowed decoder
// that opens with default options, reading `file` from its current position. `hint` is an
// extension (no dot) that weighs in the probing, or empty.
// Packets of other tracks are skipped; a packet the decoder finds corrupt is skipped;
// any other failure ends the reading as the end of the stream does.
Decoded decode_audio(OpenFile& file, std::string_view hint, const AudioSink& sink);

}  // namespace parimonde::ingest
