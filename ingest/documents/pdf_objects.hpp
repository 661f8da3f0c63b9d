// The PDF object reader as the readers use it: qpdf documents loaded under the stream cap,
// and stream data decoded under a cap that is reported apart from every other failure.
// qpdf's warnings are kept inside the document, never printed. Nothing here is shared
// between threads; each caller loads its own document.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "support/result.hpp"
#include "ingest/documents/pdf_filters.hpp"

namespace parimonde::ingest {

struct PdfFailure {
  bool over_cap = false;   // a decoding passed its cap
  bool too_large = false;  // the file is above kPdfFileCap
  std::string message;     // what went wrong otherwise, for a person
};

// The largest PDF file read at all: the object reader's recovery scan and the search for
// lost objects walk the whole file.
inline constexpr std::uint64_t kPdfFileCap = 536'870'912;  // 512 MiB

// The file opened as an ordinary file and loaded with no password, every stream decoded
// while loading held to kPdfStreamCap. "IO error: {}" when the file cannot be opened; a
// file above kPdfFileCap is not loaded (`too_large`).
support::Result<std::unique_ptr<QPDF>, PdfFailure> load_pdf(const std::filesystem::path& path);

// The stream's data with its filters undone (those qpdf decodes at `level`), at most `cap`
// bytes of it. Filters that cannot be undone at that level are a failure.
support::Result<std::string, PdfFailure> decode_stream(
    QPDFObjectHandle stream, std::uint64_t cap = kPdfStreamCap,
    qpdf_stream_decode_level_e level = qpdf_dl_all);

// The decoded data piped into `sink`, at most `cap` bytes of it; its decoded length.
support::Result<std::uint64_t, PdfFailure> pipe_stream(
    QPDFObjectHandle stream, Pipeline& sink, std::uint64_t cap = kPdfStreamCap,
    qpdf_stream_decode_level_e level = qpdf_dl_specialized);

// The same without keeping the data: its decoded length.
support::Result<std::uint64_t, PdfFailure> measure_stream(
    QPDFObjectHandle stream, std::uint64_t cap = kPdfStreamCap,
    qpdf_stream_decode_level_e level = qpdf_dl_specialized);

// The names of the stream's filters, /Filter followed through references; none when the
// stream has no /Filter or it is neither a name nor an array of names.
std::vector<std::string> stream_filters(QPDFObjectHandle stream);

// A qpdf failure as text: the message of a PDF exception without the file's name.
std::string pdf_error_text(const std::exception& e);

}  // namespace parimonde::ingest
