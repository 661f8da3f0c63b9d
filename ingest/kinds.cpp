/*
 * Sorts files into kinds by looking up the lower-cased extension in a fixed table, and converts
 * kinds to and from their names. The JSON names come from the TokenNames specialisation beside the
 * enum, through the store's token functions, while the debug names have their own table here. Both
 * name tables depend on the enum's order, so a new or moved kind must be changed in all three
 * places.
 */
#include "ingest/kinds.hpp"

#include <string>
#include <utility>

#include "ingest/opened.hpp"

namespace parimonde::ingest {
namespace {

struct Extension {
  std::string_view name;
  FileKind kind;
};

// Names are compared byte for byte with a lower-cased extension, so an entry must be in lower case
// and without a dot, or it would never match. The first match wins, so an extension belongs here
// once.
constexpr Extension kExtensions[] = {
    {"jpg", FileKind::Image},
    {"jpeg", FileKind::Image},
    {"png", FileKind::Image},
    {"gif", FileKind::Image},
    {"webp", FileKind::Image},
    {"tif", FileKind::Image},
    {"tiff", FileKind::Image},
    {"bmp", FileKind::Image},
    {"heic", FileKind::Image},
    {"heif", FileKind::Image},
    {"avif", FileKind::Image},
    {"jp2", FileKind::Image},
    // Camera raw.
    {"nef", FileKind::Image},
    {"nrw", FileKind::Image},
    {"arw", FileKind::Image},
    {"sr2", FileKind::Image},
    {"srf", FileKind::Image},
    {"srw", FileKind::Image},
    {"cr2", FileKind::Image},
    {"cr3", FileKind::Image},
    {"crw", FileKind::Image},
    {"dng", FileKind::Image},
    {"raf", FileKind::Image},
    {"orf", FileKind::Image},
    {"pef", FileKind::Image},
    {"rw2", FileKind::Image},
    {"erf", FileKind::Image},
    {"mrw", FileKind::Image},
    {"3fr", FileKind::Image},
    {"iiq", FileKind::Image},
    {"x3f", FileKind::Image},
    {"wav", FileKind::Audio},
    {"mp3", FileKind::Audio},
    {"mp2", FileKind::Audio},
    {"flac", FileKind::Audio},
    {"aif", FileKind::Audio},
    {"aiff", FileKind::Audio},
    {"m4a", FileKind::Audio},
    {"m4b", FileKind::Audio},
    {"aac", FileKind::Audio},
    {"ogg", FileKind::Audio},
    {"oga", FileKind::Audio},
    {"opus", FileKind::Audio},
    {"caf", FileKind::Audio},
    {"alac", FileKind::Audio},
    {"mka", FileKind::Audio},
    {"mp4", FileKind::Video},
    {"mov", FileKind::Video},
    {"m4v", FileKind::Video},
    {"avi", FileKind::Video},
    {"mkv", FileKind::Video},
    {"webm", FileKind::Video},
    {"mpeg", FileKind::Video},
    {"mpg", FileKind::Video},
    {"3gp", FileKind::Video},
    {"3g2", FileKind::Video},
    {"ts", FileKind::Video},
    {"mts", FileKind::Video},
    {"m2ts", FileKind::Video},
    {"md", FileKind::Text},
    {"markdown", FileKind::Text},
    {"txt", FileKind::Text},
    {"pdf", FileKind::Document},
    {"doc", FileKind::Document},
    {"docx", FileKind::Document},
    {"rtf", FileKind::Document},
    {"htm", FileKind::Document},
    {"html", FileKind::Document},
    {"pages", FileKind::Document},
};

// Indexed by the enum's value, so the order must be that of the declaration: Text is 3 and finds
// "Text".
constexpr std::string_view kDebugNames[] = {"Image", "Audio", "Video", "Text", "Document", "Other"};

}  // namespace

FileKind kind_of(const std::filesystem::path& path) {
  const auto extension = lowered_extension(path);
  // A name without an extension ends as Other, just like one whose extension is not in the table.
  if (!extension) return FileKind::Other;
  for (const auto& e : kExtensions)
    if (e.name == *extension) return e.kind;
  return FileKind::Other;
}

std::string_view debug_name(FileKind kind) { return kDebugNames[std::to_underlying(kind)]; }

std::string_view json_name(FileKind kind) { return store::model::token(kind); }

support::json::Result<FileKind> read_file_kind(const support::json::Value& v) {
  return store::model::read_token<FileKind>(v);
}

// Goes through json_name so that what is written is what read_file_kind accepts.
void write(support::json::Writer& w, FileKind kind) { w.string(json_name(kind)); }

}  // namespace parimonde::ingest
