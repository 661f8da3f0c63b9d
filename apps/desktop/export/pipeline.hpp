// Rendering a document export (Markdown report, ranking CSV or PDF of the print page) into
// a waiting file. Everything the writers need is read in one pass under the store lock; the
// graph, its ranking and the record are worked out after it, and sounds for a PDF are
// analysed without the lock, on as many threads as the machine
// offers, and each new analysis is cached under "v2:{content hash}" so no recording is
// analysed twice while its content stays the same. The waiting file is made only after
// every store read has succeeded. Stages: "reading", ("media" after each job), "composing",
// ("pages" from the printer), "done".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/export/error.hpp"
#include "apps/desktop/export/progress.hpp"
#include "ingest/media/audio_analysis.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::exporting {

enum class Format { Markdown, Csv, Pdf };
// "markdown", "csv" or "pdf"; anything else refused.
support::json::Result<Format> read_format(const support::json::Value& v);
// "md", "csv", "pdf".
std::string_view extension(Format format);

// What both renders answer: the waiting file, the file name the save dialog offers, and
// how many files the export holds and should have held.
struct RenderedExport {
  std::string temp;
  std::string suggested;
  std::uint64_t count = 0;
  std::uint64_t expected = 0;
};
// {"temp","suggested","count","expected"}; the path's broken bytes as U+FFFD.
std::string rendered_json(const RenderedExport& rendered);

// Prints a page to a PDF at the given path; its failure is one sentence.
using Printer = std::function<support::Result<void, std::string>(std::string_view page,
                                                                 const std::filesystem::path& pdf)>;

// One job of the media step: a video (no still is taken from it) or a sound with its
// cache key.
struct MediaJobs {
  std::vector<std::string> videos;
  std::vector<std::pair<std::string, std::string>> sounds;  // (path, cache key)
};
struct Prepared {
  std::vector<std::pair<std::string, std::string>> stills;
  // (path, cache key, analysis), in the order the threads finished them.
  std::vector<std::tuple<std::string, std::string, ingest::AudioAnalysis>> analyses;
};
// Runs the jobs on scoped threads (the machine's parallelism, at most one a job), sending
// "media" {finished, jobs} after each.
Prepared media_step(const MediaJobs& jobs, const Progress& progress);

struct DocumentRequest {
  std::string decision;
  Format format = Format::Markdown;
  std::optional<std::string> generated;
};

// Renders into a new waiting file under `cache`/"exports". `owner` is the installation's
// name the record shows the owner's judgements under.
Result<RenderedExport> render_document(GuardedStore& store, std::string_view owner,
                                       const std::optional<std::filesystem::path>& cache,
                                       const DocumentRequest& request, const Printer& print,
                                       const Progress& progress);

// Packs the originals into a new waiting "{uuid}.zip" (count and expected as packed).
Result<RenderedExport> render_originals(GuardedStore& store,
                                        const std::optional<std::filesystem::path>& cache,
                                        std::string_view decision,
                                        std::optional<std::uint64_t> limit,
                                        const Progress& progress);

}  // namespace parimonde::desktop::exporting
