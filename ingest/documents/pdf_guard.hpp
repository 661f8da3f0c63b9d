// The proof that a PDF is safe to hand to the text extractor, which has no caps of its
// own: every stream the object reader loaded is decoded once under kPdfStreamCap and the
// output thrown away, and the streams of objects it could not load are found in the raw
// file and inflated under the cap and a shared budget (pdf_lost.hpp).
#pragma once

#include <filesystem>
#include <string>

namespace parimonde::ingest {

// The refusal for a PDF that unpacks past a cap, naming the 128 MB cap.
std::string pdf_unpacks_too_far();

enum class PdfGuard {
  passed,      // nothing inflates past a cap
  refused,     // something does: refuse with pdf_unpacks_too_far
  not_loaded,  // the object reader could not load the file; nothing was proved
};

PdfGuard guard_pdf_streams(const std::filesystem::path& path);

}  // namespace parimonde::ingest
