// A Pages document is a ZIP archive that may carry a PDF rendering of itself. Reading one
// means finding that preview, unpacking it under a fresh package budget into a private
// temporary file, and reading that file as a PDF; the file is removed when the reading
// ends, whatever its outcome.
#pragma once

#include <filesystem>
#include <functional>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

using PdfReader = std::function<Opened(const std::filesystem::path&)>;

// The first member, in the archive's order, whose name lower-cased in ASCII is
// "preview.pdf" or "quicklook/preview.pdf" or ends with "/preview.pdf", read by `from_pdf`
// from a file ".tmp??????.pdf" created exclusively in the system's temporary folder,
// readable only by the user.
Opened read_pages_preview(const std::filesystem::path& path, const PdfReader& from_pdf);

}  // namespace parimonde::ingest
