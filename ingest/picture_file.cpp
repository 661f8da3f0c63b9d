/*
 * Turns a picture file into an Opened record, or into a refusal at the first step that fails. The
 * file is checked for size, read whole, measured from its header and closed before the engine is
 * asked for. The recognised text is handed on only after its weighted confidence has passed the
 * gate.
 */
#include "ingest/picture_file.hpp"

#include <fmt/format.h>

#include "ingest/picture_size.hpp"
#include "ingest/text_file.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

Opened too_large(std::uint64_t size) {
  return Opened::refused(fmt::format(
      "this picture is {} MB, which is more than this will read at once, so nothing has been "
      "taken from it. A smaller copy of it, or a PDF of it, can be read instead.",
      size / 1'048'576));
}

Opened unreadable(const IoError& e) {
  return Opened::refused(fmt::format("could not be read: {}", e.message()));
}

}  // namespace

std::optional<float> weighted_confidence(const std::vector<Region>& regions) {
  double weight = 0, sum = 0;
  for (const auto& r : regions) {
    if (!r.confidence) continue;
    // Taking the smaller of start and end keeps the unsigned subtraction from wrapping when a
    // range is reversed; such a range, like an empty one, weighs 1. With 30 bytes at 0.9 and 10 at
    // 0.5 the mean is 32 / 40 = 0.8.
    const double w =
        static_cast<double>(std::max<std::uint64_t>(r.end - std::min(r.start, r.end), 1));
    weight += w;
    sum += w * *r.confidence;
  }
  if (!(weight > 0)) return std::nullopt;
  return static_cast<float>(sum / weight);
}

std::optional<std::string> unclear_refusal(const std::vector<Region>& regions,
                                           std::string_view what) {
  const auto mean = weighted_confidence(regions);
  // A mean equal to the gate passes, and so does a reading without confidences.
  if (!mean || !(*mean < kConfidenceGate)) return std::nullopt;
  return fmt::format(
      "{} came out too unclear to trust: the reader was {:.0f}% sure of it and will not report "
      "below {:.0f}%. A misread price looks exactly like a price, so nothing has been taken "
      "from it.",
      what, *mean * 100.0f, kConfidenceGate * 100.0f);
}

Opened read_picture_file(const std::filesystem::path& path, const EngineSource& engine) {
  auto file = open_ordinary(path);
  if (!file) return unreadable(file.error());
  auto status = file->status();
  if (!status) return unreadable(status.error());
  if (static_cast<std::uint64_t>(status->st_size) > kPictureCap)
    return too_large(static_cast<std::uint64_t>(status->st_size));
  auto bytes = read_up_to(*file, kPictureCap);
  if (!bytes) return unreadable(bytes.error());
  // The file may have grown since its status was taken, so the cap is applied again to the bytes
  // obtained. The sentence then says 128 MB, the cap in whole megabytes.
  if (bytes->size() > kPictureCap) return too_large(kPictureCap + 1);
  std::optional<PictureSize> size;
  // The header is at the start, so the position must go back first. Failing here costs only the
  // regions' sizes, not the reading.
  if (file->rewind()) size = picture_size(*file);
  file->close();

  auto recogniser = engine();
  if (!recogniser) return Opened::refused(recogniser.error());
  auto read = (*recogniser)->read_page(*bytes, 1);
  if (!read) return Opened::refused("nothing on this picture could be recognised as text.");
  if (auto unclear = unclear_refusal(read->regions, "this picture"))
    return Opened::refused(*unclear);

  Opened opened;
  opened.text = std::move(read->text);
  opened.regions = std::move(read->regions);
  if (size) {
    for (auto& r : opened.regions)
      r.size =
          std::array<float, 2>{static_cast<float>(size->width), static_cast<float>(size->height)};
  }
  return opened;
}

}  // namespace parimonde::ingest
