/*
 * Checks a requested file against what the store holds for the decision, then hands it to a
 * launcher. The two open functions take that launcher as a parameter, so the checks do not depend
 * on GIO; system_launcher supplies the desktop's own, built on system_uri_opener. A refused check
 * answers one of the fixed sentences below, while a failed launch adds the launcher's own text to
 * its sentence.
 */
#include "apps/desktop/commands/opening.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <gio/gio.h>

#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/provenance.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotThisComparisons = "That file is not one of this comparison's.";
constexpr std::string_view kNotThisCandidates = "That file is not one of this candidate's.";
constexpr std::string_view kMissing =
    "That file is no longer where it was when it was imported, so there is nothing to open. "
    "The comparison keeps it and every answer about it; point Parimonde at the file again to "
    "bring it back.";
constexpr std::string_view kNotASource = "That file is not a source document in this comparison.";
constexpr std::string_view kSourceGone =
    "That source document is no longer where it was when it was imported.";

Error refusal(std::string_view sentence) { return Error(std::string(sentence)); }

}  // namespace

UriOpener system_uri_opener() {
  return [](const std::string& uri) -> support::Result<void, std::string> {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    // On failure GLib hands over the GError, whose message is freed along with it, so the text is
    // copied first. The fallback sentence covers a failure that set no error.
    std::string text = error ? error->message : "no application is registered for it";
    if (error) g_error_free(error);
    return std::unexpected(std::move(text));
  };
}

Launcher system_launcher() {
  return [open = system_uri_opener()](const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    // uri belongs to this function and must stay allocated until open has taken its std::string
    // from it. The result owns its text, so it outlives the g_free.
    auto opened = open(uri);
    g_free(uri);
    return opened;
  };
}

Result<void> open_externally(const AppState& state, const Launcher& launch,
                             std::string_view decision, std::string_view candidate,
                             std::string_view media) {
  auto lock = TRY(state.store->lock());
  // get_candidate is given no decision, so this look-up is what ties the candidate to the one
  // named. Without it a candidate of another decision would pass.
  const auto ids = TRY(store::Candidates(*lock).candidate_ids(decision));
  if (std::none_of(ids.begin(), ids.end(),
                   [&](const kernel::CandidateId& id) { return id.view() == candidate; }))
    return std::unexpected(refusal(kNotThisComparisons));
  const store::Candidate found = TRY(store::Candidates(*lock).get_candidate(candidate));
  const auto item = std::find_if(found.media.begin(), found.media.end(),
                                 [&](const store::MediaItem& m) { return m.id.view() == media; });
  if (item == found.media.end()) return std::unexpected(refusal(kNotThisCandidates));
  if (item->missing) return std::unexpected(refusal(kMissing));
  // item points into found.media, so found has to stay in scope until the launch is over. A
  // failure returns here, ahead of the record below.
  if (auto launched = launch(item->path); !launched)
    return std::unexpected(Error(
        fmt::format("That file could not be opened with the application registered for it: {}",
                    launched.error())));
  // By now the application has been started, so a failure to record reaches the page although the
  // file was handed over.
  TRY(store::Provenance(*lock).record_open(decision, candidate, media));
  return {};
}

Result<void> open_document_externally(const AppState& state, const Launcher& launch,
                                      std::string_view decision, std::string_view document) {
  // Declared outside the block so that the list outlives the lock, which is released at the
  // closing brace before the disk is consulted.
  std::vector<std::string> documents;
  {
    auto lock = TRY(state.store->lock());
    documents = TRY(store::Blocks(*lock).documents_read(decision));
  }
  // The comparison is by exact text: with "/a/b.txt" recorded, "/a/./b.txt" is refused though it
  // names the same file.
  if (std::find(documents.begin(), documents.end(), document) == documents.end())
    return std::unexpected(refusal(kNotASource));
  std::error_code ec;
  // The error_code overload reports trouble instead of throwing, so a path that cannot be examined
  // gets the same sentence as a deleted file or a directory.
  if (!fs::is_regular_file(fs::path(document), ec) || ec)
    return std::unexpected(refusal(kSourceGone));
  if (auto launched = launch(fs::path(document)); !launched)
    return std::unexpected(Error(
        fmt::format("That document could not be opened with the application registered for it: {}",
                    launched.error())));
  return {};
}

// Both rows keep their own copy of launch, as they are called long after this function has
// returned.
void add_opening_commands(Table& table, Launcher launch) {
  struct Media {
    std::string decision;
    std::string candidate;
    std::string media;
  };
  struct Document {
    std::string decision;
    std::string document;
  };
  table.add(command<Media>("open_externally", Runs::Sync,
                           {{"decision", Required, &Media::decision},
                            {"candidate", Required, &Media::candidate},
                            {"media", Required, &Media::media}},
                           shape::null(), [launch](Call& call, const Media& args) -> Result<Json> {
                             const AppState* state = TRY(call.app());
                             TRY(open_externally(*state, launch, args.decision, args.candidate,
                                                 args.media));
                             return null_answer();
                           }));
  table.add(command<Document>(
      "open_document_externally", Runs::Sync,
      {{"decision", Required, &Document::decision}, {"document", Required, &Document::document}},
      shape::null(), [launch](Call& call, const Document& args) -> Result<Json> {
        const AppState* state = TRY(call.app());
        TRY(open_document_externally(*state, launch, args.decision, args.document));
        return null_answer();
      }));
}

}  // namespace parimonde::desktop::commands
