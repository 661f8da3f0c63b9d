/*
 * Turns one scanned file into candidate text by testing cases in a fixed order: readings
 * recognised in this import, other pictures, text and table files, then documents. The first case
 * that applies decides, and a failure inside it ends in nullopt without trying the next.
 */
#include "apps/desktop/importing/source_text.hpp"

#include "apps/desktop/importing/structured.hpp"
#include "ingest/documents/open.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/path_names.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::importing {
namespace {

std::optional<std::string> utf8_file(const std::filesystem::path& path) {
  auto bytes = ingest::read_bytes(path);
  if (!bytes || !support::valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::optional<CandidateSource> source_text(const ingest::ScannedFile& file,
                                           const RecognisedPictures& recognised) {
  const std::string path = support::lossy_text(file.path);
  if (const auto seen = recognised.find(file.path); seen != recognised.end())
    return CandidateSource{path, std::string(support::trim_white(seen->second.text)), seen->second};
  // A picture reaching this point has no reading in this import, so it gives nothing whatever its
  // kind.
  if (ingest::recognisable_picture(file.path)) return std::nullopt;
  if (structured::is_structured(file.path) || file.kind == ingest::FileKind::Text) {
    auto text = utf8_file(file.path);
    if (!text) return std::nullopt;
    return CandidateSource{path, std::move(*text), std::nullopt};
  }
  if (file.kind == ingest::FileKind::Document) {
    ingest::Opened opened = ingest::open(file.path);
    // Trimming serves the test only; the document's text is passed on with its outer white space.
    if (support::trim_white(opened.text).empty()) return std::nullopt;
    return CandidateSource{path, std::move(opened.text), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace parimonde::desktop::importing
