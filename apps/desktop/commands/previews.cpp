/*
 * Gives raw pictures a JPEG the page can show by copying out the one embedded in the raw file,
 * without decoding the sensor data. derive first collects paths and checksums under the store
 * lock, then releases it and calls develop for those whose preview is not on disk yet. A picture
 * that yields no preview is passed over, so one bad file does not fail the command.
 */
#include "apps/desktop/commands/previews.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <libraw/libraw.h>

#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/importing/media_jobs.hpp"
#include "store/candidates.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::commands::previews {
namespace {

namespace fs = std::filesystem;

}  // namespace

bool develop(const fs::path& raw, const fs::path& folder, std::string_view checksum) {
  // A checksum becomes a file name: only the recorded form, 64 lower-case hex digits, may.
  if (!support::is_content_hash(checksum)) return false;
  LibRaw reader;
  if (reader.open_file(raw.c_str()) != LIBRAW_SUCCESS) return false;
  if (reader.unpack_thumb() != LIBRAW_SUCCESS) return false;
  const libraw_thumbnail_t& thumb = reader.imgdata.thumbnail;
  // The length test comes before the bytes are read: the check below indexes jpeg[0] and jpeg[1],
  // which a null or empty buffer would not allow.
  if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || thumb.thumb == nullptr || thumb.tlength < 4)
    return false;
  // A view into the reader's own buffer, not a copy, so reader has to stay alive until the write
  // below is done.
  const std::string_view jpeg(thumb.thumb, thumb.tlength);
  // Only a JPEG stream the web view can draw is kept.
  if (static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
    return false;
  return writing::bytes(folder / fmt::format("{}.jpg", checksum), jpeg).has_value();
}

Result<std::uint64_t> derive(GuardedStore& store, std::string_view decision,
                             const std::optional<fs::path>& root) {
  if (!root) return 0;
  struct Wanted {
    fs::path path;
    std::string checksum;
  };
  std::vector<Wanted> items;
  {
    // Held to the end of this block. The items copy path and checksum, so nothing below refers to
    // the workspace once the lock is gone.
    auto workspace = TRY(store.lock());
    for (const store::Candidate& c : TRY(store::Candidates(*workspace).list_candidates(decision)))
      for (const store::MediaItem& m : c.media)
        if (m.kind == store::model::MediaKind::Image && m.checksum &&
            importing::wants_preview(m.path))
          items.push_back({m.path, *m.checksum});
  }
  if (items.empty()) return 0;
  const fs::path folder = *root / "previews";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A folder that cannot be made counts as nothing written, not as an error.
  if (ec) return 0;
  std::uint64_t written = 0;
  for (const Wanted& item : items) {
    const auto preview = folder / fmt::format("{}.jpg", item.checksum);
    // When the check itself fails, ec is set and the item is skipped. Two items with one checksum
    // share a file name, so once the first has its preview the second is not counted: three
    // pictures with two distinct contents give at most 2.
    if (fs::exists(preview, ec) || ec) continue;
    if (develop(item.path, folder, item.checksum)) ++written;
  }
  return written;
}

}  // namespace parimonde::desktop::commands::previews

namespace parimonde::desktop::commands {

void add_preview_commands(Table& table) {
  struct Decision {
    std::string decision;
  };
  table.add(command<Decision>(
      "derive_previews", Runs::Async, {{"decision", Required, &Decision::decision}},
      shape::number(), [](Call& call, const Decision& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        const auto written =
            TRY(previews::derive(*app->store, args.decision, desktop::previews::folder()));
        return Json{std::to_string(written)};
      }));
}

}  // namespace parimonde::desktop::commands
