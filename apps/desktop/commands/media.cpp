#include "apps/desktop/commands/media.hpp"

#include <utility>

#include "apps/desktop/joining/held_file.hpp"
#include "ingest/media/analysis_keys.hpp"
#include "store/caches.hpp"
#include "store/media.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;

// Where a recording is and under which key its analysis is cached.
struct Recording {
  fs::path path;
  std::string key;
};

}  // namespace

Result<std::optional<ingest::AudioAnalysis>> media_analysis(const AppState& state,
                                                            const HeldAsFile& held_as_file,
                                                            std::string_view media) {
  std::optional<Recording> recording;
  std::optional<std::string> payload;
  {
    auto lock = TRY(state.store->lock());
    if (auto item = TRY(store::Media(*lock).checksummed_file(media))) {
      recording = Recording{item->path, ingest::local_analysis_key(item->checksum)};
      payload = TRY(store::Caches(*lock).cached_analysis(recording->key));
    }
  }
  if (!recording) {
    auto held = TRY(held_as_file(media));
    if (!held) return std::nullopt;
    recording = Recording{std::move(*held), ingest::held_analysis_key(media)};
    payload = TRY(store::Caches(*TRY(state.store->lock())).cached_analysis(recording->key));
  }

  if (payload) {
    auto read = ingest::parse_audio_analysis(*payload);
    if (!read) return std::nullopt;  // left in place; nothing is measured
    return std::move(*read);
  }

  // The expensive step, with no lock held.
  auto analysis = ingest::analyse_audio(recording->path);
  if (!analysis) return std::nullopt;
  // An analysis that would not read back is not kept, so it is measured afresh next time.
  if (analysis->finite())
    TRY(store::Caches(*TRY(state.store->lock()))
            .cache_analysis(recording->key, ingest::serialize(*analysis)));
  return analysis;
}

void add_media_commands(Table& table) {
  struct Item {
    std::string media;
  };
  table.add(command<Item>("media_analysis", Runs::Async, {{"media", Required, &Item::media}},
                          shape::nullable(shape::named("AudioAnalysis")),
                          [](Call& call, const Item& args) -> Result<Json> {
                            AppState* app = TRY(call.app());
                            // The joining state is asked only for an item that is not local.
                            const HeldAsFile held =
                                [&call](std::string_view media) -> Result<std::optional<fs::path>> {
                              joining::Joining* joining = TRY(call.joining());
                              return TRY(joining::held_as_file(*joining, media));
                            };
                            const auto analysis = TRY(media_analysis(*app, held, args.media));
                            if (!analysis) return null_answer();
                            return Json{ingest::serialize(*analysis)};
                          }));
}

}  // namespace parimonde::desktop::commands
