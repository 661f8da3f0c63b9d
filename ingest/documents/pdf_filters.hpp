// Every Flate, LZW and run-length decoding that qpdf does in this process runs through the
// filters here, which stop at kPdfStreamCap bytes of output. qpdf decodes cross-reference
// and object streams on its own while loading a file, into memory; with these filters in
// place a few kilobytes of hostile stream cannot inflate into gigabytes there either.
//
// A decoding that reaches a cap throws PdfCapExceeded and counts one overrun on the
// calling thread. qpdf turns most exceptions from a filter into a warning and a failed
// decoding, so callers tell an exceeded cap from another failure by the count
// (OverrunWatch), not by what qpdf reports.
#pragma once

#include <cstdint>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

namespace parimonde::ingest {

inline constexpr std::uint64_t kPdfStreamCap = 134'217'728;  // 128 MiB

// Puts the capped filters in place of qpdf's own; once per process, before any qpdf
// object decodes a stream. Safe to call from any thread, any number of times.
void cap_pdf_filters();

struct PdfCapExceeded : std::runtime_error {
  PdfCapExceeded() : std::runtime_error("the decoded data passes its size cap") {}
};

// Overruns counted on this thread since the watch was made.
class OverrunWatch {
 public:
  OverrunWatch();
  bool hit() const;

 private:
  std::uint64_t start_;
};

// Passes at most `cap` bytes on to `next`; the write that would pass the cap counts an
// overrun and throws PdfCapExceeded instead. `next` must outlive it.
class CapPipeline final : public Pipeline {
 public:
  CapPipeline(Pipeline* next, std::uint64_t cap);
  void write(unsigned char const* data, size_t len) override;
  void finish() override;
  std::uint64_t written() const { return written_; }

 private:
  std::uint64_t cap_;
  std::uint64_t written_ = 0;
};

}  // namespace parimonde::ingest
