// The reading task: the chosen file, or every file of the chosen folder that can be read
// as text, a document, a table or (with text recognition) a picture, turned into one
// Reading for each file that yields candidate records and a note for each that yields
// nothing, or not everything. It tells how far it has got after every file. It writes
// nothing but copies of document pictures into the pictures folder, shares nothing with
// other readings, and takes no lock; it runs on the caller's thread, one file at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/importing/sourced.hpp"
#include "apps/desktop/proposing/error.hpp"
#include "command/reading_kinds.hpp"
#include "ingest/opened.hpp"
#include "store/model/provenance.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::desktop::proposing {

inline constexpr std::string_view kSpreadsheet =
    "Spreadsheets can be added as files, but not read as documents.";
inline constexpr std::string_view kNothingInFile = "there was nothing in this file to read";
inline constexpr std::string_view kNothingInImage = "there was nothing in this image to read";

// A document picture copied into the pictures folder, with the byte position in the opened
// text at which it stands.
struct WrittenPicture {
  std::uint64_t place = 0;
  command::Attached attached;  // the written file, IMAGE
  bool operator==(const WrittenPicture&) const = default;
};

// One file read.
struct Reading {
  std::filesystem::path path;
  // What document reading gave; for a table only its text, the rows' texts joined by "\n\n".
  ingest::Opened opened;
  std::vector<importing::Sourced> found;  // the candidate records, in order
  std::vector<WrittenPicture> written;
  std::optional<std::vector<store::model::SourceBlock>> rows;  // a table's rows only
};

struct Task {
  std::filesystem::path path;  // the chosen file or folder
  std::string decision;
  std::vector<std::string> listed;  // the cleaned list of names; usually empty
  std::optional<std::filesystem::path> pictures;
  bool ocr = false;          // pictures are read by text recognition
  bool from_folder = false;  // the chosen path was a folder
};

// How far the task has got: the payload of the "interpret" event.
struct Progress {
  std::uint64_t done = 0;
  std::optional<std::string> title;  // the file just read, when it gave a reading
  std::uint64_t total = 0;           // the files to read when two or more, else 0
  bool operator==(const Progress&) const = default;
};
// {"done": n, "title": text or null, "total": n}
void write(support::json::Writer& w, const Progress& p);

struct Outcome {
  std::vector<Reading> readings;
  std::vector<importing::Unread> unread;  // `document` the file's listed name
};

// Fails only when the chosen folder cannot be walked; every other trouble is a note.
// `report` is called before the first file and after each.
Result<Outcome> read_documents(const Task& task,
                               const std::function<void(const Progress&)>& report);

// The pictures of a document with `records` candidate records that are written, each by
// importing::write_picture: none without a folder; all when their places differ; when
// they share one place, which then tells no candidate apart, only for fewer than two
// records, or for a single picture not at the start of the text. A picture that cannot
// be written is left out.
std::vector<WrittenPicture> written_pictures(std::span<const ingest::Inline> pictures,
                                             std::size_t records,
                                             const std::optional<std::filesystem::path>& folder);

// Whether a note reaches the person: without text recognition asked for, the recogniser's
// own refusals about pictures are dropped.
bool kept_note(std::string_view why, bool ocr);

// The path's last component when it is an ordinary name, else the whole path, as text
// (U+FFFD for bytes that are not UTF-8).
std::string name_of(const std::filesystem::path& path);

}  // namespace parimonde::desktop::proposing
