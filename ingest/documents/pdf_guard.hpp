// The proof that a PDF is safe to hand to the text extractor, which has no caps of its
// own: every stream the object reader loaded is decoded once under kPdfStreamCap and the
// output thrown away, content streams (pages and forms) read for how deep they nest on
// the way (pdf_nesting.hpp), and the streams of objects it could not load are found in the
// raw file and inflated under the cap and a shared budget (pdf_lost.hpp). A file above
// kPdfFileCap is refused by the reader before any of this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QPDF;

namespace parimonde::ingest {

// The refusal for a PDF that unpacks past a cap, naming the 128 MB cap.
std::string pdf_unpacks_too_far();
// The refusal for a PDF file above kPdfFileCap, naming its size.
std::string pdf_too_large(std::uint64_t size);
// The refusal for a PDF whose drawing nests past kPdfNestingCap.
std::string pdf_nests_too_deep();

enum class PdfGuard {
  passed,      // nothing inflates past a cap
  refused,     // something does: refuse with pdf_unpacks_too_far
  too_deep,    // a content stream nests past kPdfNestingCap: refuse with pdf_nests_too_deep
  not_loaded,  // the object reader could not load the file; nothing was proved
};

PdfGuard guard_pdf_streams(const std::filesystem::path& path);
// The same, handing the loaded document to `then` once every stream in it has passed,
// before the search for lost objects, so that a caller reads it without loading it again.
// Not called when the document could not be walked or something in it was refused.
PdfGuard guard_pdf_streams(const std::filesystem::path& path,
                           const std::function<void(QPDF&)>& then);

}  // namespace parimonde::ingest
