/*
 * Produces an export in a waiting file and describes it as a RenderedExport. render_document reads
 * the store in one lock hold, then ranks and composes without it; for a PDF it may lock again to
 * cache audio analyses that media_step worked out on several threads. render_originals leaves
 * reading and packing to pack_originals. Both send "done" once the file is complete, and
 * progress_json and rendered_json turn the reports and the result into JSON.
 */
#include "apps/desktop/export/pipeline.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/export/originals.hpp"
#include "apps/desktop/export/record.hpp"
#include "apps/desktop/export/waiting.hpp"
#include "apps/desktop/importing/media_jobs.hpp"
#include "export/csv.hpp"
#include "export/markdown.hpp"
#include "export/print_page.hpp"
#include "kernel/ranking.hpp"
#include "store/answers.hpp"
#include "store/caches.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;
using store::model::MediaKind;

// Lets callers pass an empty Progress when they want no reports.
void send(const Progress& progress, std::string_view stage, std::uint64_t done,
          std::uint64_t total) {
  if (progress) progress(stage, done, total);
}

// Used for looking up and for storing, which must agree: checksum "ab12" gives "v2:ab12" in both.
// Changing the prefix puts entries stored under the old one out of reach.
std::string cache_key(std::string_view checksum) { return fmt::format("v2:{}", checksum); }

// Replaces what the file held. Writing goes on from where a short write stopped, and an empty text
// leaves an empty file.
Result<void> write_file(const fs::path& path, std::string_view bytes) {
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return std::unexpected(os_error(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(out.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closed by hand, because an error reported at close would otherwise be lost.
  if (auto closed = out.close()) return std::unexpected(ExportError(closed));
  return {};
}

}  // namespace

// The match is exact, so "Markdown" with a capital is refused with the list of accepted words.
support::json::Result<Format> read_format(const support::json::Value& v) {
  const std::string word = TRY(support::json::as_string(v));
  if (word == "markdown") return Format::Markdown;
  if (word == "csv") return Format::Csv;
  if (word == "pdf") return Format::Pdf;
  return std::unexpected(support::json::Error(
      fmt::format("unknown variant `{}`, expected one of `markdown`, `csv`, `pdf`", word)));
}

std::string_view extension(Format format) {
  switch (format) {
    case Format::Markdown:
      return "md";
    case Format::Csv:
      return "csv";
    case Format::Pdf:
      return "pdf";
  }
  // Reached just for a value outside the enum; the cases above return for its named formats.
  return "md";
}

std::string rendered_json(const RenderedExport& rendered) {
  support::json::Writer w;
  w.begin_object();
  w.key("temp").string(rendered.temp);
  w.key("suggested").string(rendered.suggested);
  w.key("count").number(rendered.count);
  w.key("expected").number(rendered.expected);
  w.end_object();
  return w.take();
}

// Stages without a count are sent as 0 of 0, so a reader must not divide by the total unchecked.
std::string progress_json(std::string_view stage, std::uint64_t done, std::uint64_t total) {
  support::json::Writer w;
  w.begin_object();
  w.key("stage").string(stage);
  w.key("done").number(done);
  w.key("total").number(total);
  w.end_object();
  return w.take();
}

// Videos and sounds share one run of indices, videos first: with 2 videos and 3 sounds, index 2 is
// the first sound. No jobs means no threads and an empty answer.
Prepared media_step(const MediaJobs& jobs, const Progress& progress) {
  const std::size_t total = jobs.videos.size() + jobs.sounds.size();
  // The library may answer 0 when it can't tell; 4 is used then. The thread count is also held to
  // the number of jobs.
  const std::size_t offered = std::thread::hardware_concurrency();
  const std::size_t threads = std::min<std::size_t>(offered == 0 ? 4 : offered, total);
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> finished{0};
  std::mutex analyses_lock;
  Prepared out;
  {
    // Leaving this block joins the threads, so `out` is complete before it is returned and the
    // locals they refer to outlive them.
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (;;) {
          // Hands an index to one worker alone. Workers that find no job left push the counter
          // past the total, which does no harm.
          const std::size_t i = next.fetch_add(1);
          if (i >= total) return;
          // A video gives no still: its job only counts.
          if (i >= jobs.videos.size()) {
            const auto& [path, key] = jobs.sounds[i - jobs.videos.size()];
            // A sound that can't be analysed is left out of the answer but still counts as
            // finished.
            if (auto analysis = ingest::analyse_audio(path)) {
              // Guards the append, not the analysis, so the slow part runs in parallel. Results
              // land in order of completion, which is why they carry their path and key.
              std::lock_guard lock(analyses_lock);
              out.analyses.emplace_back(path, key, std::move(*analysis));
            }
          }
          // Called from the worker threads, so Progress must bear calls at the same time, and a
          // higher count can arrive before a lower one.
          send(progress, "media", finished.fetch_add(1) + 1, total);
        }
      });
    }
  }
  return out;
}

Result<RenderedExport> render_document(GuardedStore& guarded, std::string_view owner,
                                       const std::optional<fs::path>& cache,
                                       const DocumentRequest& request, const Printer& print,
                                       const Progress& progress) {
  send(progress, "reading", 0, 0);
  const bool pdf = request.format == Format::Pdf;
  std::string name;
  kernel::RankingGoal goal;
  std::optional<store::PendingGraph> graph;
  std::vector<store::Candidate> candidates;
  RecordReading reading;
  std::vector<std::pair<std::string, std::vector<float>>> analyses;
  // Everything the record needs is read in this one hold, so that it tells of one state; the
  // graph grows, and the ranking and the record are worked out, after it.
  {
    auto lock = TRY(guarded.lock());
    store::Store& s = *lock;
    name = TRY(store::Decisions(s).decision_meta(request.decision)).name;
    goal = TRY(store::Decisions(s).decision_goal(request.decision));
    // One reading supplies both the graph and the counterbalancing. The graph is moved out first;
    // the counterbalancing is still needed for the record below.
    store::AnswerReading answers = TRY(store::Answers(s).read(request.decision));
    graph.emplace(std::move(answers.graph));
    candidates = TRY(store::Candidates(s).list_candidates(request.decision));
    reading = TRY(read_record(s, request.decision, answers.counterbalancing));
    // Only the PDF gets audio peaks, so the other formats skip the cache.
    if (pdf) {
      for (const store::Candidate& c : candidates)
        for (const store::MediaItem& m : c.media) {
          // The missing flags are not consulted here: a cached analysis serves even when the file
          // itself is gone. Without a checksum there is no key to look under.
          if (m.kind != MediaKind::Audio || !m.checksum) continue;
          auto cached = store::Caches(s).cached_analysis(cache_key(*m.checksum));
          // A failed cache read is treated like an absent entry. The export goes on, and the sound
          // is analysed afresh below if its file is present.
          if (!cached || !*cached) continue;
          if (auto read = ingest::parse_audio_analysis(**cached))
            analyses.emplace_back(m.path, std::move(read->peaks));
        }
    }
  }
  // The pending graph is used up here, after the lock is released; the ranking and the record both
  // work from the grown one.
  const auto grown = TRY(std::move(*graph).take());
  importing::mark_missing_media(candidates, previews::folder());
  const kernel::Ranking ranking = kernel::rank(*grown, goal);
  parimonde::exporting::DecisionRecord record = TRY(decision_record(
      reading, *grown, ranking.status, ranking.stats.inferred_relations, candidates));
  record.owner = std::string(owner);
  const std::string suggested = fmt::format("{}.{}", name, extension(request.format));

  Prepared prepared;
  if (pdf) {
    MediaJobs jobs;
    for (const store::Candidate& c : candidates)
      for (const store::MediaItem& m : c.media)
        if (m.kind == MediaKind::Video && !m.missing) jobs.videos.push_back(m.path);
    for (const store::Candidate& c : candidates)
      for (const store::MediaItem& m : c.media) {
        // A new analysis needs the file on disk and a checksum to store the result under.
        if (m.kind != MediaKind::Audio || m.missing || !m.checksum) continue;
        // Sounds whose peaks came from the cache need no job, so with everything cached and no
        // videos media_step is not run.
        if (std::any_of(analyses.begin(), analyses.end(),
                        [&](const auto& a) { return a.first == m.path; }))
          continue;
        jobs.sounds.emplace_back(m.path, cache_key(*m.checksum));
      }
    if (!jobs.videos.empty() || !jobs.sounds.empty()) {
      prepared = media_step(jobs, progress);
      if (!prepared.analyses.empty()) {
        // Taken again just to store the results; the analysis itself ran without the lock. A
        // failed store is ignored, since the peaks are already at hand for this export.
        auto lock = TRY(guarded.lock());
        for (auto& [path, key, analysis] : prepared.analyses) {
          (void)store::Caches(*lock).cache_analysis(key, ingest::serialize(analysis));
          // Has to follow the serialising above, as it moves the peaks out of the analysis.
          analyses.emplace_back(path, std::move(analysis.peaks));
        }
      }
    }
  }

  // Made after the reading and the media work, so a failure in those leaves no waiting file
  // behind.
  const fs::path waiting = TRY(new_waiting_file(cache, extension(request.format)));
  send(progress, "composing", 0, 0);
  // The record is passed by address and the generated text as a view into the request, so both
  // must outlive the composing below.
  const parimonde::exporting::ExportInput input{
      .name = name,
      .ranking = ranking,
      .candidates = candidates,
      .stills = prepared.stills,
      .analyses = analyses,
      .generated =
          request.generated ? std::optional<std::string_view>(*request.generated) : std::nullopt,
      .record = &record};
  switch (request.format) {
    case Format::Markdown:
      TRY(write_file(waiting, parimonde::exporting::markdown(input)));
      break;
    case Format::Csv:
      TRY(write_file(waiting, parimonde::exporting::ranking_csv(input)));
      break;
    case Format::Pdf: {
      const std::string page = parimonde::exporting::print_html(input);
      send(progress, "pages", 0, 0);
      // The printer puts the page into the waiting file itself. Its error is a bare text, so it is
      // given the Unavailable code here.
      if (auto printed = print(page, waiting); !printed)
        return std::unexpected(ExportError(support::Code::Unavailable, printed.error()));
      break;
    }
  }
  send(progress, "done", 1, 1);
  // A document is a single file, so one of one is reported; missing media do not lower the count.
  return RenderedExport{waiting.string(), suggested, 1, 1};
}

// The waiting file comes first because pack_originals writes into a path it is given. A decision
// named "Oak" is suggested as "Oak originals.zip", and a count below `expected` tells that files
// were left out.
Result<RenderedExport> render_originals(GuardedStore& store, const std::optional<fs::path>& cache,
                                        std::string_view decision,
                                        std::optional<std::uint64_t> limit,
                                        const Progress& progress) {
  const fs::path waiting = TRY(new_waiting_file(cache, "zip"));
  auto [written, name] = TRY(pack_originals(store, decision, limit, waiting, progress));
  send(progress, "done", 1, 1);
  return RenderedExport{written.path.string(), fmt::format("{} originals.zip", name), written.count,
                        written.expected};
}

}  // namespace parimonde::desktop::exporting
