// Rendering a document export: the stages it reports, the media step and its cache, and
// a render refused by the store leaving nothing behind.
#include "apps/desktop/export/pipeline.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/export/tests/exporting_fixture.hpp"
#include "export/markdown.hpp"
#include "ingest/media/tests/wav.hpp"
#include "store/caches.hpp"
#include "store/decisions.hpp"
#include "store/media.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;
using store::model::MediaKind;

// Comparable as a whole, so a test can check the full run of progress events, counts included,
// against a list.
struct Sent {
  std::string stage;
  std::uint64_t done, total;
  bool operator==(const Sent&) const = default;
};

// One answer between two candidates is the smallest decision with something to report, and it is
// why count and expected are 1 below.
class Pipeline : public testing::Exporting {
 protected:
  void SetUp() override {
    Exporting::SetUp();
    root_ = fs::canonical(files_.path());
    cache_ = root_ / "cache";
    add_decision("dec-1");
    add_candidate("dec-1", "c1");
    add_candidate("dec-1", "c2");
    judge("dec-1", "ev-1", "c1", "c2", "c1");
  }
  // The checksum is the content hash under which a sound's analysis is cached; without one the
  // item has no place in the cache.
  void media(const std::string& candidate, const std::string& id, const fs::path& path,
             MediaKind kind, std::optional<std::string> checksum = std::nullopt) {
    auto lock = store().lock();
    ASSERT_TRUE(store::Media(**lock).append_item(candidate, id, path.string(), kind,
                                                 store::model::MediaRole::Primary, checksum));
  }
  // A square wave of 24 samples up and 24 down, 1000 Hz at 48000 samples a second, lasting a tenth
  // of a second. The name does not change the content: the files called .mp4 hold sound too.
  fs::path sound(const std::string& name) {
    std::vector<float> samples(4800);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 48) < 24 ? 0.5f : -0.5f;
    ingest::testing::save_float_wav(root_ / name, samples, 1, 48000);
    return root_ / name;
  }
  // Renders, keeping every event and the page handed to the printer.
  Result<RenderedExport> render(std::string_view decision, Format format) {
    // Cleared so that a second render in the same test is judged by its own events.
    sent_.clear();
    return render_document(
        store(), "Ada", cache_, {std::string(decision), format, "2026-12-27"},
        [this](std::string_view page, const fs::path& pdf) -> support::Result<void, std::string> {
          // Stands in for the real printer: the page is kept for the test and a fixed text is
          // written where the PDF is expected.
          page_ = std::string(page);
          desktop::testing::write_all(pdf, "%PDF-1.7\n");
          return {};
        },
        [this](std::string_view stage, std::uint64_t done, std::uint64_t total) {
          // Keeps the pushes apart when progress arrives from different threads, as media jobs may
          // finish in any order.
          std::lock_guard lock(mutex_);
          sent_.push_back({std::string(stage), done, total});
        });
  }
  // Folds neighbouring events of one stage into one name: four media events give a single "media",
  // but a stage that came back later would show twice. It reads sent_ without the lock, so call it
  // only after the render has returned.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const Sent& s : sent_)
      if (out.empty() || out.back() != s.stage) out.push_back(s.stage);
    return out;
  }
  std::int64_t cached() { return count("SELECT COUNT(*) FROM media_analysis"); }

  support::testing::TempFolder files_;
  fs::path root_;
  std::optional<fs::path> cache_;
  std::mutex mutex_;
  std::vector<Sent> sent_;
  std::string page_;
};

TEST_F(Pipeline, MarkdownAndCsvReportReadingComposingDone) {
  for (const auto& [format, ext] :
       {std::pair{Format::Markdown, "md"}, std::pair{Format::Csv, "csv"}}) {
    auto rendered = render("dec-1", format);
    ASSERT_TRUE(rendered) << rendered.error().message();
    // These formats have no media or pages stage, and the final event counts one of one.
    EXPECT_EQ(sent_, (std::vector<Sent>{{"reading", 0, 0}, {"composing", 0, 0}, {"done", 1, 1}}));
    EXPECT_EQ(rendered->suggested, fmt::format("name of dec-1.{}", ext));
    EXPECT_EQ(rendered->count, 1u);
    EXPECT_EQ(rendered->expected, 1u);
    // The file waits in the cache's exports folder, and the suggested name is handed over apart
    // from it.
    EXPECT_EQ(fs::path(rendered->temp).parent_path(), *cache_ / "exports");
    EXPECT_NE(desktop::testing::read_all(rendered->temp).find("c1"), std::string::npos);
  }
}

// The report as it was made with everything, the graph's build and the ranking too, under
// the caller's lock.
std::string report_under_the_lock(store::Store& s, const std::string& decision) {
  // Takes a store the caller has already locked, so all these reads see one state.
  const auto meta = store::Decisions(s).decision_meta(decision);
  const auto goal = store::Decisions(s).decision_goal(decision);
  const auto graph = store::History(s).current_graph(decision);
  const auto candidates = store::Candidates(s).list_candidates(decision);
  EXPECT_TRUE(meta && goal && graph && candidates);
  if (!meta || !goal || !graph || !candidates) return "";
  const kernel::Ranking ranking = kernel::rank(*graph, *goal);
  auto record = decision_record(s, decision, *graph, ranking.status,
                                ranking.stats.inferred_relations, *candidates);
  EXPECT_TRUE(record) << record.error().message();
  if (!record) return "";
  // The owner's name is not set by decision_record. It must be the one the renders below pass, as
  // must the date, or no two reports would be equal.
  record->owner = "Ada";
  return parimonde::exporting::markdown({.name = meta->name,
                                         .ranking = ranking,
                                         .candidates = *candidates,
                                         .generated = "2026-12-27",
                                         .record = &*record});
}

TEST_F(Pipeline, AReportMadeBesideWritersIsTheReportOfOneStateTheyLeft) {
  const std::vector<std::string> ids = {"c1", "c2", "c3", "c4", "c5", "c6"};
  // Begins at the third id because SetUp has already added c1 and c2.
  for (std::size_t k = 2; k < ids.size(); ++k) add_candidate("dec-1", ids[k]);
  std::set<std::string> states;
  std::vector<std::string> reports;
  std::atomic<bool> written{false};
  std::atomic<int> reads{0};
  std::jthread exporting([&] {
    do {
      ++reads;
      // The printer and the progress callback are left empty, which a Markdown render must cope
      // with.
      auto rendered = render_document(store(), "Ada", cache_,
                                      {"dec-1", Format::Markdown, "2026-12-27"}, {}, {});
      ASSERT_TRUE(rendered) << rendered.error().message();
      reports.push_back(desktop::testing::read_all(rendered->temp));
      // Removed in every round, so that the loop does not fill the folder while the writers work.
      fs::remove(rendered->temp);
    } while (!written.load());
  });
  write_beside("dec-1", ids, 3, 100, reads,
               [&](store::Store& s) { states.insert(report_under_the_lock(s, "dec-1")); });
  written = true;
  // Only after the join may reports be read here, since the other thread appends to it without a
  // lock.
  exporting.join();
  ASSERT_FALSE(reports.empty());
  // Compared as whole texts: a report that took its ranking from one state and its record from
  // another should equal none of the set.
  for (std::size_t k = 0; k < reports.size(); ++k)
    EXPECT_TRUE(states.contains(reports[k])) << "report " << k << ":\n" << reports[k];
}

TEST_F(Pipeline, APdfPreparesItsMediaOnceAndPrints) {
  media("c1", "v1", sound("v1.mp4"), MediaKind::Video);
  media("c2", "v2", sound("v2.mp4"), MediaKind::Video);
  media("c1", "s1", sound("s1.wav"), MediaKind::Audio, "hash-1");
  media("c1", "s2", sound("s2.wav"), MediaKind::Audio, "hash-2");
  media("c2", "s3", sound("s3.wav"), MediaKind::Audio, "hash-3");
  media("c2", "s4", sound("s4.wav"), MediaKind::Audio);  // no content hash: never analysed
  {
    auto lock = store().lock();
    // The key is "v2:" followed by the content hash. With this row in place s3 needs no job.
    ASSERT_TRUE(store::Caches(**lock).cache_analysis(
        "v2:hash-3", R"({"peaks":[0.25],"rms_dbfs":-9,"peak_dbfs":-6})"));
  }
  auto rendered = render("dec-1", Format::Pdf);
  ASSERT_TRUE(rendered) << rendered.error().message();
  EXPECT_EQ(stages(), (std::vector<std::string>{"reading", "media", "composing", "pages", "done"}));
  std::vector<std::uint64_t> done;
  for (const Sent& s : sent_)
    if (s.stage == "media") {
      // The jobs are v1, v2, s1 and s2; s3 is found in the cache and s4 has no hash.
      EXPECT_EQ(s.total, 4u);
      done.push_back(s.done);
    }
  // Jobs may report in any order, so only the set of counts is checked: each from 1 to 4 once.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // The row put in for hash-3 and the new ones for hash-1 and hash-2; the videos and s4 leave
  // none.
  EXPECT_EQ(cached(), 3);
  EXPECT_EQ(rendered->suggested, "name of dec-1.pdf");
  EXPECT_EQ(desktop::testing::read_all(rendered->temp), "%PDF-1.7\n");
  EXPECT_NE(page_.find("<html"), std::string::npos);

  // The second time every sound is found in the cache: only the videos are jobs.
  auto again = render("dec-1", Format::Pdf);
  ASSERT_TRUE(again) << again.error().message();
  // Only v1 and v2 are prepared again, as their results are not kept in this table.
  for (const Sent& s : sent_)
    if (s.stage == "media") EXPECT_EQ(s.total, 2u);
  EXPECT_EQ(cached(), 3);
}

TEST_F(Pipeline, APdfWithoutMediaSendsNoMediaStage) {
  auto rendered = render("dec-1", Format::Pdf);
  ASSERT_TRUE(rendered) << rendered.error().message();
  // With no jobs the stage is left out altogether, not sent with a total of 0.
  EXPECT_EQ(stages(), (std::vector<std::string>{"reading", "composing", "pages", "done"}));
}

TEST_F(Pipeline, AnUnknownDecisionLeavesNoWaitingFile) {
  auto rendered = render("dec-9", Format::Markdown);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message(), "decision dec-9 not found");
  // Not even the folder is made: the decision is looked up before anything is written.
  EXPECT_FALSE(fs::exists(*cache_ / "exports"));
  EXPECT_EQ(sent_, (std::vector<Sent>{{"reading", 0, 0}}));
}

TEST_F(Pipeline, APrinterThatFailsIsTheAnswerAndNoDoneIsSent) {
  sent_.clear();
  auto rendered = render_document(
      store(), "Ada", cache_, {"dec-1", Format::Pdf, std::nullopt},
      [](std::string_view, const fs::path&) -> support::Result<void, std::string> {
        // The printer's own words must reach the caller unchanged.
        return std::unexpected(std::string("the report took too long to lay out"));
      },
      [this](std::string_view stage, std::uint64_t, std::uint64_t) {
        sent_.push_back({std::string(stage), 0, 0});
      });
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message(), "the report took too long to lay out");
  // The pages stage is announced before the printer runs, so it appears although printing failed.
  EXPECT_EQ(stages(), (std::vector<std::string>{"reading", "composing", "pages"}));
}

}  // namespace
}  // namespace parimonde::desktop::exporting
