/*
 * Joins the decoder to the meter and carries the result to and from JSON. A recording is opened,
 * its decoded buffers are pushed into one meter as they come, and the meter's closing result is
 * the analysis. The writer and the reader must agree on the three key names, since cached text
 * passes through both.
 */
#include "ingest/media/audio_analysis.hpp"

#include <cmath>

#include "ingest/media/audio_decoder.hpp"
#include "ingest/media/audio_meter.hpp"
#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"
#include "store/model/members.hpp"

namespace parimonde::ingest {
namespace json = support::json;

namespace {

// The first item that is not a number ends the reading with that item's error; an empty array
// gives no peaks.
json::Result<std::vector<float>> read_peaks(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<float> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto f = json::as_f32(item);
    if (!f) return std::unexpected(std::move(f.error()));
    out.push_back(*f);
  }
  return out;
}

}  // namespace

bool AudioAnalysis::finite() const {
  for (const float p : peaks)
    if (!std::isfinite(p)) return false;
  return std::isfinite(rms_dbfs) && std::isfinite(peak_dbfs);
}

std::optional<AudioAnalysis> analyse_audio(const std::filesystem::path& path) {
  auto file = open_ordinary(path);
  if (!file) return std::nullopt;
  // Lives on the stack and is captured by reference, which holds because decode_audio calls the
  // sink only before it returns.
  AudioMeter meter;
  const Decoded decoded = decode_audio(*file, extension_text(path).value_or(""),
                                       [&meter](std::span<const float> samples, int channels,
                                                int rate) { meter.add(samples, channels, rate); });
  // A recording cut short by damage also counts as read, so what came before the damage is still
  // measured.
  if (decoded != Decoded::read) return std::nullopt;
  return meter.finish();
}

void write(json::Writer& w, const AudioAnalysis& analysis) {
  w.begin_object().key("peaks").begin_array();
  for (const float p : analysis.peaks) w.number(p);
  w.end_array();
  w.key("rms_dbfs").number(analysis.rms_dbfs);
  w.key("peak_dbfs").number(analysis.peak_dbfs);
  w.end_object();
}

std::string serialize(const AudioAnalysis& analysis) { return json::text_of(analysis); }

json::Result<AudioAnalysis> read_audio_analysis(const json::Value& v) {
  using store::model::into;
  using store::model::Presence;
  AudioAnalysis out;
  constexpr auto R = Presence::Required;
  // Each into binds a member of out, which is filled as the keys are read; on an error the
  // half-filled value is dropped.
  auto read = store::model::read_members(v, "struct AudioAnalysis",
                                         {{"peaks", R, into(out.peaks, read_peaks)},
                                          {"rms_dbfs", R, into(out.rms_dbfs, json::as_f32)},
                                          {"peak_dbfs", R, into(out.peak_dbfs, json::as_f32)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

json::Result<AudioAnalysis> parse_audio_analysis(std::string_view text) {
  return json::read_text(text, read_audio_analysis);
}

}  // namespace parimonde::ingest
