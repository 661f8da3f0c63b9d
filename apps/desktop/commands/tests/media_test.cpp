/*
 * Checks how a recording's peaks and levels are measured, cached and answered, using a real store
 * and small WAV files in a temporary folder. Most tests ask through the router; one calls the
 * function directly to supply its own lookup of held files. A local item is cached under its
 * checksum, and an item held from a joined comparison under a key of another form, so the two
 * cannot answer for each other. The tests read both the answer and the cache table, since a
 * measurement must outlast its file while a null answer must leave no row.
 */
#include "apps/desktop/commands/media.hpp"

#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/commands/tests/workspace_fixture.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "apps/desktop/joining/names.hpp"
#include "apps/desktop/joining/session_folder.hpp"
#include "apps/desktop/joining/tests/temporary_folder.hpp"
#include "ingest/media/analysis_keys.hpp"
#include "ingest/media/tests/wav.hpp"
#include "store/caches.hpp"
#include "store/candidates.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

// A constant-level recording: `frames` samples of `value`, mono.
void save_level(const fs::path& path, float value, int frames = 2048) {
  // Samples are saved as floats, so levels such as 0.25 and 0.5 come back exactly and can be
  // compared for equality. The default 2048 frames give two peaks.
  ingest::testing::save_float_wav(path,
                                  std::vector<float>(static_cast<std::size_t>(frames), value));
}

// Holds one candidate, which all items added here belong to. The joining state is shared with
// `managed`, so a test can put received content into it and the command will find it.
class MediaAnalysis : public testing::WorkspaceFixture {
 protected:
  MediaAnalysis() {
    add_candidate("dec-1", "cand-a");
    managed.joining = joining;
    managed.gathered = std::make_shared<gathering::Gathered>();
  }
  // Reads the stored text as it is, without going through the command, so that an unreadable entry
  // can be seen too.
  std::optional<std::string> cached(const std::string& key) {
    auto lock = state->store->lock();
    return store::Caches(**lock).cached_analysis(key).value();
  }

  void add_item(const std::string& id, const fs::path& path,
                const std::optional<std::string>& checksum) {
    // The checksum is stored as given and never worked out from the file. Tests can so choose the
    // cache key, share it between items, or leave it null.
    run("INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, position, "
        "created_at) VALUES (?1, 'cand-a', ?2, ?3, 'AUDIO', 'PRIMARY', 0, 1)",
        id, path.string(), checksum);
  }

  // "ok <json>" or "refused <sentence>", answered through the router from a worker.
  std::string ask(std::string_view arguments) {
    // A new router for each question, so whatever carries over between two calls lies in the store
    // or the managed state.
    Router router(shipped_table(), managed, events);
    std::promise<Reply> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(router.dispatch("media_analysis", json::parse(arguments)->take_root(),
                                [&](Reply r) { answer.set_value(std::move(r)); }));
    const Reply r = future.get();
    return r ? "ok " + r->text : "refused " + r.error().sentence();
  }
  std::string ask_for(const std::string& media) { return ask(R"({"media":")" + media + R"("})"); }
  // Acts on the same joining state that `ask` reads, though through a router of its own.
  std::string leave() {
    Router router(shipped_table(), managed, events);
    std::promise<Reply> answer;
    router.dispatch_text("leave", "{}", [&](Reply r) { answer.set_value(std::move(r)); });
    const Reply r = answer.get_future().get();
    return r ? "ok " + r->text : "refused " + r.error().sentence();
  }

  std::shared_ptr<joining::Joining> joining = std::make_shared<joining::Joining>();
};

// Finding no file is a success with an empty value, which differs from a lookup that fails.
const HeldAsFile nothing_held = [](std::string_view) -> Result<std::optional<fs::path>> {
  return std::nullopt;
};

const std::string kQuarter =
    R"({"peaks":[0.25,0.25],"rms_dbfs":-12.041201,"peak_dbfs":-12.041201})";

TEST_F(MediaAnalysis, MeasuredOnceThenAnsweredFromTheCache) {
  save_level(tmp / "take.wav", 0.25f);
  add_item("m-1", tmp / "take.wav", "ab12");
  EXPECT_EQ(ask_for("m-1"), "ok " + kQuarter);
  // The key is the item's checksum behind a prefix, so changed content would not find this entry.
  EXPECT_EQ(cached("v2:ab12"), kQuarter);

  // Gone from the disk, still answered: the file is not opened again.
  fs::remove(tmp / "take.wav");
  EXPECT_EQ(ask_for("m-1"), "ok " + kQuarter);

  // A second item holding the same recording shares the entry.
  add_item("m-2", tmp / "elsewhere.wav", "ab12");
  // elsewhere.wav is never written, so this answer can only come from the entry stored for m-1.
  EXPECT_EQ(ask_for("m-2"), "ok " + kQuarter);
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_analysis"), 1);
}

TEST_F(MediaAnalysis, UnreadableEntryAnswersNullAndStays) {
  save_level(tmp / "take.wav", 0.25f);
  add_item("m-1", tmp / "take.wav", "ab12");
  // The first payload is not JSON at all; the second parses but still does not make an analysis.
  for (const char* payload : {"{not json", R"({"peaks":[],"rms_dbfs":null,"peak_dbfs":-1})"}) {
    run("INSERT OR REPLACE INTO media_analysis VALUES ('v2:ab12', ?1, 5)", std::string(payload));
    // take.wav is there and can be decoded, yet it is not measured again to replace the bad entry.
    EXPECT_EQ(ask_for("m-1"), "ok null") << payload;
    EXPECT_EQ(cached("v2:ab12"), payload);
    // The 5 put in by hand would have changed if the row had been written again.
    EXPECT_EQ(count("SELECT analysed_at FROM media_analysis"), 5);
  }
}

TEST_F(MediaAnalysis, NothingToShowIsNullAndLeavesNoEntry) {
  save_level(tmp / "take.wav", 0.25f);
  add_item("no-checksum", tmp / "take.wav", std::nullopt);  // not local, and nothing held
  std::ofstream(tmp / "text.wav") << "not a recording";
  add_item("text", tmp / "text.wav", "cd34");
  add_item("gone", tmp / "gone.wav", "ef56");
  // Four ways to have nothing: no checksum, a file that is no recording, a missing file, and an id
  // the store does not know. None is an error to the caller.
  for (const char* media : {"no-checksum", "text", "gone", "unknown"}) {
    EXPECT_EQ(ask_for(media), "ok null") << media;
  }
  // A failure is not remembered. A stored one would keep answering for gone.wav after the file
  // arrives below.
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_analysis"), 0);

  // Measured as soon as the file can be decoded.
  save_level(tmp / "gone.wav", 0.25f);
  EXPECT_EQ(ask_for("gone"), "ok " + kQuarter);
}

// An analysis that would not read back is answered, and measured afresh next time.
TEST_F(MediaAnalysis, NonFiniteAnalysisIsNotCached) {
  std::vector<float> samples(2048, 0.25f);
  // Sample 9 lies in the first of the two stretches, so only the first peak is lost; both levels
  // cover the whole recording and are lost with it. JSON has no infinity, so they are written as
  // null.
  samples[9] = std::numeric_limits<float>::infinity();
  ingest::testing::save_float_wav(tmp / "inf.wav", samples);
  add_item("m-inf", tmp / "inf.wav", "ab12");
  const std::string answer = ask_for("m-inf");
  EXPECT_EQ(answer, R"(ok {"peaks":[null,0.25],"rms_dbfs":null,"peak_dbfs":null})");
  // Such an entry would be unreadable later and would answer null for good, as unreadable entries
  // are left in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_analysis"), 0);
  save_level(tmp / "inf.wav", 0.25f);
  EXPECT_EQ(ask_for("m-inf"), "ok " + kQuarter);
}

TEST_F(MediaAnalysis, HeldItemsHaveKeysOfTheirOwn) {
  save_level(tmp / "local.wav", 0.25f);
  save_level(tmp / "track", 0.5f);
  add_item("m-1", tmp / "local.wav", "ab12");
  // Fills the entry for checksum ab12 first, so that the held item named ab12 below has something
  // to collide with.
  ASSERT_TRUE(media_analysis(*state, nothing_held, "m-1"));
  std::vector<std::string> asked;
  // Notes each id it is asked for, which lets the test tell when the lookup is used at all.
  const HeldAsFile held = [&](std::string_view media) -> Result<std::optional<fs::path>> {
    asked.emplace_back(media);
    if (media == "refuse") return std::unexpected(Error(support::Poisoned{}));
    return std::optional(tmp / "track");
  };
  // Another machine may name its item after a local checksum; it is measured on its own.
  auto out = media_analysis(*state, held, "ab12");
  // Two questions: whether the call succeeded, and whether it found an analysis.
  ASSERT_TRUE(out && *out);
  // 0.5 is the level of the held file; 0.25 would mean that the local entry had answered.
  EXPECT_EQ((*out)->peaks, std::vector<float>(2, 0.5f));
  EXPECT_EQ(cached(ingest::held_analysis_key("ab12")), ingest::serialize(**out));
  EXPECT_EQ(cached("v2:ab12"), kQuarter);
  EXPECT_EQ(asked, std::vector<std::string>{"ab12"});

  // Answered from its entry once the file is gone; a local item never asks.
  fs::remove(tmp / "track");
  out = media_analysis(*state, held, "ab12");
  ASSERT_TRUE(out && *out);
  EXPECT_EQ((*out)->peaks, std::vector<float>(2, 0.5f));
  ASSERT_TRUE(media_analysis(*state, held, "m-1"));
  // One for each call about ab12: a held item is looked up even when its analysis is then taken
  // from the cache. The call for m-1 added none.
  EXPECT_EQ(asked.size(), 2u);

  // Its refusal is the answer.
  EXPECT_EQ(media_analysis(*state, held, "refuse").error(),
            "poisoned lock: another task failed inside");
}

// A recording received for a joined comparison is measured from the file its held bytes
// are placed in, under its own key; after leaving nothing is held, so nothing is shown.
TEST_F(MediaAnalysis, AReceivedRecordingIsMeasuredFromItsPlacedFileUntilLeaving) {
  joining::testing::TemporaryFolder session_tmp;
  save_level(tmp / "received.wav", 0.5f);
  const std::string wav = desktop::testing::read_all(tmp / "received.wav");
  // The key is the hash of the received bytes, and both the bytes and their description are filed
  // under it. It also serves as the media id in the question.
  const std::string key =
      support::sha256_hex({reinterpret_cast<const unsigned char*>(wav.data()), wav.size()});
  (*joining->held.lock())->insert(key, std::make_shared<const joining::Bytes>(wav));
  (*joining->holdings.lock())
      ->insert_or_assign(
          key, comparators::serve::Holding{key, wav.size(), "take.wav", comparators::Sense::Audio});

  const std::string measured = ask_for(key);
  // Only the peaks are pinned here; the levels are left to the comparison with the cached text
  // below.
  EXPECT_TRUE(measured.starts_with(R"(ok {"peaks":[0.5,0.5],)")) << measured;
  const fs::path placed = *joining::place_for(*joining, key, "take.wav");
  EXPECT_EQ(placed.filename(), joining::placed_name(key, "take.wav"));
  EXPECT_EQ(desktop::testing::read_all(placed), wav);
  EXPECT_EQ("ok " + *cached(ingest::held_analysis_key(key)), measured);

  EXPECT_EQ(leave(), "ok null");
  EXPECT_FALSE(fs::exists(placed.parent_path()));
  // Null although the analysis was cached a moment ago: what is no longer held is not shown.
  EXPECT_EQ(ask_for(key), "ok null");
}

TEST_F(MediaAnalysis, RefusalsAreSentences) {
  EXPECT_EQ(ask("{}"),
            "refused invalid args `media` for command `media_analysis`: command media_analysis "
            "missing required key media");
  // A cache that cannot be read is reported with the database's sentence, not passed off as
  // nothing to show.
  run("DROP TABLE media_analysis");
  save_level(tmp / "take.wav", 0.25f);
  add_item("m-1", tmp / "take.wav", "ab12");
  EXPECT_EQ(ask_for("m-1"), "refused database error: no such table: media_analysis");
  {
    // The block frees the lock before the question is asked. Poisoning comes last because the
    // store refuses from then on.
    auto lock = state->store->lock();
    lock->poison();
  }
  EXPECT_EQ(ask_for("m-1"), "refused poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace parimonde::desktop::commands
