#include "apps/desktop/decisions/shown.hpp"

#include <system_error>

#include "apps/desktop/core/previews.hpp"

namespace parimonde::desktop::decisions {

namespace fs = std::filesystem;

void mark_missing_media(std::vector<store::Candidate>& candidates,
                        const std::optional<fs::path>& previews) {
  for (store::Candidate& candidate : candidates) {
    for (store::MediaItem& item : candidate.media) {
      if (previews && item.kind == store::model::MediaKind::Image && !item.missing &&
          item.checksum && previews::wanted(item.path)) {
        const fs::path preview = previews::preview_file(*previews, *item.checksum);
        std::error_code ec;
        if (fs::exists(preview, ec)) item.preview = preview.string();
      }
      std::error_code ec;
      const fs::file_status status = fs::status(item.path, ec);
      std::uintmax_t size = 0;
      if (!ec && fs::is_regular_file(status)) size = fs::file_size(item.path, ec);
      if (!ec && fs::is_regular_file(status)) {
        item.missing = false;
        item.size_bytes = static_cast<std::uint64_t>(size);
      } else {
        item.missing = true;
        item.size_bytes.reset();
      }
    }
  }
}

void stop_citing_overridden(std::vector<store::Candidate>& candidates) {
  for (store::Candidate& candidate : candidates) {
    for (auto& [key, attribute] : candidate.attributes) {
      if (!attribute.user_override) continue;
      attribute.source_ref.reset();
      attribute.provenance.reset();
    }
  }
}

}  // namespace parimonde::desktop::decisions
