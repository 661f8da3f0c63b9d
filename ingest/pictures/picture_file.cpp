/*
 * Takes a picture from path to recognised text in one pass, where any failing step ends in a
 * refusal worded for the reader. The engine is asked for last, so an unreadable or oversized file
 * never calls it. The picture's size is optional: without it the regions are still returned.
 */
#include "ingest/pictures/picture_file.hpp"

#include <fmt/format.h>

#include "ingest/documents/text_file.hpp"
#include "ingest/pictures/confidence_gate.hpp"
#include "ingest/pictures/picture_size.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

Opened too_large(std::uint64_t size) {
  // Whole division rounds down: 200,000,000 bytes is reported as 190 MB.
  return Opened::refused(fmt::format(
      "this picture is {} MB, which is more than this will read at once, so nothing has been "
      "taken from it. A smaller copy of it, or a PDF of it, can be read instead.",
      size / 1'048'576));
}

Opened unreadable(const support::IoError& e) {
  return Opened::refused(fmt::format("could not be read: {}", e.message()));
}

}  // namespace

Opened read_picture_file(const std::filesystem::path& path, const EngineSource& engine) {
  auto file = open_ordinary(path);
  if (!file) return unreadable(file.error());
  auto status = file->status();
  if (!status) return unreadable(status.error());
  if (static_cast<std::uint64_t>(status->st_size) > kPictureCap)
    return too_large(static_cast<std::uint64_t>(status->st_size));
  auto bytes = read_up_to(*file, kPictureCap);
  if (!bytes) return unreadable(bytes.error());
  // The file may have grown since its status was taken, so the bytes are counted again; the size
  // passed on is reported as 128 MB.
  if (bytes->size() > kPictureCap) return too_large(kPictureCap + 1);
  std::optional<PictureSize> size;
  // Reading the bytes moved the file on, and picture_size counts offsets from where the file
  // stands, so it must go back to the start first.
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
