// The PDF reader: one PDF file into document text. It first proves that nothing in the file
// inflates past the stream cap (ingest/documents/pdf_guard.hpp), then takes each page's plain text
// from the text extractor, marks heading lines by type size, and joins the pages with a
// form feed before every page after the first, one Region a page. When the joined text
// holds 19 words or fewer the pages are read by OCR instead (ingest/documents/pdf_scanned.hpp). The
// pictures that pages carry as picture files are listed in `inline`.
//
// Never fails and writes nothing: every problem ends as a sentence in `refusal`. Runs on
// the caller's thread and may take long.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/documents/pdf_scanned.hpp"
#include "ingest/opened.hpp"

namespace parimonde::ingest {

Opened from_pdf(const std::filesystem::path& path);
// from_pdf with the recogniser that scanned pages are read with.
Opened read_pdf(const std::filesystem::path& path, const EngineSource& engine);

// The page texts tidied and joined: page k begins right after the (k-1)-th form feed and
// has one Region (no confidence, no rectangle) over its tidied text.
Opened join_pages(const std::vector<std::string>& pages);

// The images of each page's own /XObject dictionary (both written in place) whose data is a
// picture file, placed at the start of their page in `text`.
std::vector<Inline> embedded_pictures(const std::filesystem::path& path, std::string_view text);
// The same pictures of a loaded document, each with its page and not yet placed.
std::vector<Inline> embedded_pictures(QPDF& pdf);
// Places each picture at the start of its page in `text`, page k after the (k-1)-th form
// feed (after the last one when the text has fewer).
void place_pictures(std::vector<Inline>& pictures, std::string_view text);

}  // namespace parimonde::ingest
