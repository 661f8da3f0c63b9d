// The one door through which a file becomes document text. `open` chooses the reader by
// the file's extension, runs it under a guard, turns every carriage return into a line feed
// and refuses a result of 19 words or fewer. It never fails: the caller always gets an
// Opened, with text or with a sentence (written to follow the file's name) saying why
// nothing usable was taken. Holds no lock; may run on several threads at once and may take
// long (OCR, large PDFs).
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

inline constexpr std::string_view kFolderRefusal =
    "is a folder rather than a single file (older Pages, Numbers and Keynote documents are "
    "saved that way), so it has not been opened. Exporting it as PDF and adding the PDF "
    "instead works.";

Opened open(const std::filesystem::path& path);

// Runs `read`; a failure escaping it (an exception) becomes "the reader for .{ext} files
// stopped part way through this one ({its message}), ..." with empty text.
Opened guarded(std::string_view ext, const std::function<Opened()>& read);

// The last two steps of `open` on a reader's result: carriage returns become line feeds
// (offsets are not adjusted), and a result without a refusal whose text holds 19 words or
// fewer is refused, keeping its text and lists.
void finish(Opened& opened);

}  // namespace parimonde::ingest
