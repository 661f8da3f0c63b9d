#include "ingest/documents/pdf_objects.hpp"

#include <unistd.h>

#include <cstdio>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFExc.hh>

#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

std::unexpected<PdfFailure> failed(std::string message) {
  return std::unexpected(PdfFailure{false, std::move(message)});
}

std::unexpected<PdfFailure> over_cap() {
  return std::unexpected(PdfFailure{true, "a stream in it unpacks to more than 128 MB"});
}

// Pipes the decoded stream into `sink` through a cap; the decoded length.
std::expected<std::uint64_t, PdfFailure> pipe(QPDFObjectHandle& stream, Pipeline& sink,
                                              std::uint64_t cap, qpdf_stream_decode_level_e level) {
  if (!stream.isStream()) return failed("it is not a stream");
  QPDF* owner = stream.getOwningQPDF();
  CapPipeline capped(&sink, cap);
  OverrunWatch watch;
  bool attempted = false, ok = false;
  try {
    // Without a pipeline qpdf only tells whether it can undo every filter at this level.
    if (!stream.pipeStreamData(nullptr, 0, level, true))
      return failed("it is stored in a way this cannot unpack");
    if (owner) owner->getWarnings();
    ok = stream.pipeStreamData(&capped, &attempted, 0, level, true, false);
  } catch (const std::exception& e) {
    if (watch.hit()) return over_cap();
    return failed(pdf_error_text(e));
  }
  if (watch.hit()) return over_cap();
  if (!ok) {
    std::string why = "its data is damaged";
    if (owner)
      if (auto warnings = owner->getWarnings(); !warnings.empty())
        why = warnings.back().getMessageDetail();
    return failed(why);
  }
  return capped.written();
}

}  // namespace

std::string pdf_error_text(const std::exception& e) {
  if (const auto* pdf = dynamic_cast<const QPDFExc*>(&e)) return pdf->getMessageDetail();
  return e.what();
}

std::expected<std::unique_ptr<QPDF>, PdfFailure> load_pdf(const std::filesystem::path& path) {
  cap_pdf_filters();
  auto file = open_ordinary(path);
  if (!file) return failed("IO error: " + file.error().message());
  const int fd = file->release();
  FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    auto error = support::IoError::last();
    ::close(fd);
    return failed("IO error: " + error.message());
  }
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  OverrunWatch watch;
  try {
    pdf->processFile("PDF", stream, true);
  } catch (const std::exception& e) {
    if (watch.hit()) return over_cap();
    return failed(pdf_error_text(e));
  }
  if (watch.hit()) return over_cap();
  return pdf;
}

std::expected<std::string, PdfFailure> decode_stream(QPDFObjectHandle stream, std::uint64_t cap,
                                                     qpdf_stream_decode_level_e level) {
  std::string data;
  Pl_String sink("decoded stream", nullptr, data);
  auto length = pipe(stream, sink, cap, level);
  if (!length) return std::unexpected(std::move(length.error()));
  return data;
}

std::expected<std::uint64_t, PdfFailure> measure_stream(QPDFObjectHandle stream, std::uint64_t cap,
                                                        qpdf_stream_decode_level_e level) {
  Pl_Discard sink;
  return pipe(stream, sink, cap, level);
}

std::vector<std::string> stream_filters(QPDFObjectHandle stream) {
  std::vector<std::string> names;
  try {
    auto filter = stream.getDict().getKey("/Filter");
    if (filter.isName()) return {filter.getName()};
    if (!filter.isArray()) return {};
    for (auto& item : filter.aitems()) {
      if (!item.isName()) return {};
      names.push_back(item.getName());
    }
  } catch (const std::exception&) {
    return {};
  }
  return names;
}

}  // namespace parimonde::ingest
