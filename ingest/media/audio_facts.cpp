/*
 * Reads a recording's rate, channels, length and tags without decoding it through. The container
 * is opened under its allow-lists and a bounded look at the first frames fills in what the headers
 * leave out; the numbers then come from the best audio stream and the tags from the container or,
 * failing that, from that stream. Facts that cannot be learnt stay unset, and when none is known
 * the answer is nothing.
 */
#include "ingest/media/audio_facts.hpp"

#include <charconv>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "ingest/media/media_input.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
namespace {

constexpr const char* kContainers = "wav,aiff,mp3,flac,ogg,mov,matroska,caf,aac";
// Decoders the stream-info pass may open to learn a track's rate and channels.
constexpr const char* kDecoders =
    "pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,"
    "pcm_f64le,pcm_f64be,pcm_u8,pcm_s8,pcm_alaw,pcm_mulaw,flac,mp1,mp1float,mp2,mp2float,mp3,"
    "mp3float,aac,aac_fixed,alac,vorbis,opus";
// What that pass may read past the headers.
constexpr int64_t kInfoBytes = 1 << 20;

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// from_chars takes no leading plus but does accept "inf" and "nan", hence the two extra checks.
// The whole text must be the number: "+128.5" gives 128.5, "128 bpm" gives nothing.
std::optional<double> decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::vector<std::pair<std::string, std::string>> entries(const AVDictionary* dict) {
  std::vector<std::pair<std::string, std::string>> out;
  const AVDictionaryEntry* e = nullptr;
  // Passing the last entry back in resumes the walk after it. The strings are copied because the
  // dictionary belongs to the open input.
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    out.emplace_back(e->key, e->value);
  return out;
}

}  // namespace

bool AudioFacts::empty() const { return *this == AudioFacts{}; }

// Names are matched without regard to ASCII case, and blank values are skipped, so they never
// clear a fact. For a repeated title, album, tempo or key the last one counts; among the artist
// spellings the first one found stays.
void fold_tags(const std::vector<std::pair<std::string, std::string>>& tags, AudioFacts& facts) {
  for (const auto& [name, raw] : tags) {
    const std::string_view value = support::trim_white(raw);
    if (value.empty()) continue;
    const std::string upper = ascii_upper(name);
    if (upper == "TITLE") {
      facts.title = std::string(value);
    } else if (upper == "ARTIST" || upper == "ALBUM_ARTIST" || upper == "ALBUMARTIST" ||
               upper == "ALBUM ARTIST") {
      if (!facts.artist) facts.artist = std::string(value);
    } else if (upper == "ALBUM") {
      facts.album = std::string(value);
    } else if (upper == "BPM" || upper == "TBPM" || upper == "TMPO") {
      facts.bpm = decimal(value);
    } else {
      // Spaces and underscores are dropped, so "Initial Key" and "initial_key" both become
      // INITIALKEY.
      std::string squeezed;
      for (char c : upper)
        if (c != ' ' && c != '_') squeezed += c;
      if (squeezed == "KEY" || squeezed == "INITIALKEY" || squeezed == "TKEY")
        facts.key = std::string(value);
    }
  }
}

std::optional<AudioFacts> audio_facts(OpenFile& file, std::optional<std::string_view> extension) {
  auto input = MediaInput::open(file, extension.value_or(""), kContainers, kDecoders);
  if (!input) return std::nullopt;
  AVFormatContext* ctx = &input->context();
  // Some containers leave the rate and channels to the first frames (FLAC, MPEG audio).
  ctx->probesize = kInfoBytes;
  // One second, in FFmpeg's time units. Both limits must be set before the pass below, which reads
  // them.
  ctx->max_analyze_duration = AV_TIME_BASE;
  // The result is not checked, since the headers alone may already have given usable facts.
  avformat_find_stream_info(ctx, nullptr);

  AudioFacts facts;
  // Negative when there is no audio stream; the container's tags can then still give facts.
  const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream* stream = best >= 0 ? ctx->streams[best] : nullptr;
  if (stream) {
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate > 0) facts.sample_rate = static_cast<std::uint32_t>(par->sample_rate);
    if (par->ch_layout.nb_channels > 0)
      facts.channels = static_cast<std::uint32_t>(par->ch_layout.nb_channels);
    if (par->sample_rate > 0 && stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
      facts.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  }
  auto tags = entries(ctx->metadata);
  // Ogg files, for one, carry their comments on the stream rather than on the container.
  if (tags.empty() && stream) tags = entries(stream->metadata);
  fold_tags(tags, facts);
  if (facts.empty()) return std::nullopt;
  return facts;
}

}  // namespace parimonde::ingest
