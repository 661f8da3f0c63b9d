/*
 * Loads PDF files into qpdf and decodes single streams, turning qpdf's exceptions and flags into
 * PdfFailure values. load_pdf checks the size, then gives qpdf a DescriptorSource that owns the
 * open file and serves reads from one buffer. decode_stream, pipe_stream and measure_stream differ
 * only in their sink and share pipe, which does the decoding. Both loading and decoding set up an
 * OverrunWatch before qpdf runs and ask it first afterwards, so that a passed cap is not reported
 * as ordinary damage.
 */
#include "ingest/documents/pdf_objects.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qpdf/InputSource.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFExc.hh>

#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

std::unexpected<PdfFailure> failed(std::string message) {
  return std::unexpected(PdfFailure{false, false, std::move(message)});
}

std::unexpected<PdfFailure> over_cap() {
  return std::unexpected(PdfFailure{true, false, "a stream in it unpacks to more than 128 MB"});
}

// Pipes the decoded stream into `sink` through a cap; the decoded length.
support::Result<std::uint64_t, PdfFailure> pipe(QPDFObjectHandle& stream, Pipeline& sink,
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
    // getWarnings also empties qpdf's list. Dropping the old entries here means that a warning
    // read after a failure belongs to this decoding and not to an earlier one.
    if (owner) owner->getWarnings();
    ok = stream.pipeStreamData(&capped, &attempted, 0, level, true, false);
  } catch (const std::exception& e) {
    if (watch.hit()) return over_cap();
    return failed(pdf_error_text(e));
  }
  // Asked again without an exception, because qpdf can absorb an error from a filter and return
  // normally.
  if (watch.hit()) return over_cap();
  if (!ok) {
    std::string why = "its data is damaged";
    // The last warning, if there is one, replaces the general text, as it is more specific.
    if (owner)
      if (auto warnings = owner->getWarnings(); !warnings.empty())
        why = warnings.back().getMessageDetail();
    return failed(why);
  }
  return capped.written();
}

// The file read through its descriptor with a buffer of its own. qpdf's own file source
// goes through stdio, whose every seek, and the object reader seeks all the time, costs a
// system call and the buffer.
class DescriptorSource final : public InputSource {
 public:
  DescriptorSource(OpenFile file, qpdf_offset_t size) : file_(std::move(file)), size_(size) {
    last_offset = 0;
  }

  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void rewind() override { at_ = 0; }
  // The character itself is not needed: the file is unchanged, so moving the position back makes
  // the next read return it again.
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }
  // Only the position moves. The buffer stays, so a seek within it costs no system call, and a
  // position past the end is allowed and makes read return 0.
  void seek(qpdf_offset_t offset, int whence) override {
    const qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at_ : size_;
    if (base + offset < 0) throw std::runtime_error("a seek before the start of the file");
    at_ = base + offset;
  }

  size_t read(char* into, size_t length) override {
    last_offset = at_;
    size_t done = 0;
    while (done < length && at_ < size_) {
      // Refills only when the position lies outside the buffered range. With the buffer holding
      // bytes 0 to 65535, a read of 10 at 65530 copies 6, refills from 65536 and copies the other
      // 4.
      if (at_ < start_ || at_ >= start_ + filled_) fill();
      // An empty refill before the recorded size means that the file has become shorter; stopping
      // here keeps the loop from running forever.
      if (filled_ == 0) break;
      const auto from = static_cast<size_t>(at_ - start_);
      const size_t take = std::min(length - done, filled_ - from);
      std::memcpy(into + done, buffer_.data() + from, take);
      done += take;
      at_ += static_cast<qpdf_offset_t>(take);
    }
    return done;
  }

  // Past the next end of line, and past every "\r" and "\n" after it: the offset where the
  // end of line began (the file's end when there is none).
  qpdf_offset_t findAndSkipNextEOL() override {
    // In "ab\r\n\ncd" read from 0, this returns 2 and leaves the position at 5, on the "c": the
    // first byte that is not part of a line end is read and then given back.
    char c;
    while (read(&c, 1) == 1) {
      if (c != '\r' && c != '\n') continue;
      const qpdf_offset_t eol = at_ - 1;
      while (read(&c, 1) == 1) {
        if (c != '\r' && c != '\n') {
          unreadCh(c);
          break;
        }
      }
      return eol;
    }
    return at_;
  }

 private:
  // Buffers from the current position on. The count is cleared before the read, so an exception
  // leaves an empty buffer rather than old bytes under a new start. The exception ends up in the
  // handlers of load_pdf or pipe.
  void fill() {
    start_ = at_;
    filled_ = 0;
    for (;;) {
      const ssize_t got = ::pread(file_.fd(), buffer_.data(), buffer_.size(), start_);
      if (got >= 0) {
        filled_ = static_cast<size_t>(got);
        return;
      }
      if (errno != EINTR) throw std::runtime_error(support::IoError::last().message());
    }
  }

  // Owned here because qpdf reads objects and stream data on demand, long after load_pdf has
  // returned; the descriptor must stay open as long as the document uses this source.
  OpenFile file_;
  const qpdf_offset_t size_;
  const std::string name_ = "PDF";
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  qpdf_offset_t start_ = 0, at_ = 0;
  size_t filled_ = 0;
};

}  // namespace

std::string pdf_error_text(const std::exception& e) {
  if (const auto* pdf = dynamic_cast<const QPDFExc*>(&e)) return pdf->getMessageDetail();
  return e.what();
}

support::Result<std::unique_ptr<QPDF>, PdfFailure> load_pdf(const std::filesystem::path& path) {
  // Must come before the parsing, since qpdf already decodes cross-reference and object streams
  // while it loads.
  cap_pdf_filters();
  auto file = open_ordinary(path);
  if (!file) return failed("IO error: " + file.error().message());
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) return failed("IO error: " + support::IoError::last().message());
  // A file of exactly kPdfFileCap bytes still passes. The size taken here is also the end that the
  // source keeps to for its whole life.
  if (static_cast<std::uint64_t>(st.st_size) > kPdfFileCap)
    return std::unexpected(PdfFailure{false, true, "the file is larger than 512 MB"});
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  OverrunWatch watch;
  try {
    pdf->processInputSource(std::make_shared<DescriptorSource>(
        std::move(*file), static_cast<qpdf_offset_t>(st.st_size)));
  } catch (const std::exception& e) {
    if (watch.hit()) return over_cap();
    return failed(pdf_error_text(e));
  }
  // qpdf may recover from a stream that failed and finish loading, so a document that loaded is
  // refused as well when a cap was passed on the way.
  if (watch.hit()) return over_cap();
  return pdf;
}

support::Result<std::string, PdfFailure> decode_stream(QPDFObjectHandle stream, std::uint64_t cap,
                                                     qpdf_stream_decode_level_e level) {
  std::string data;
  // The sink appends to `data` by reference. After a failure, whatever was gathered is dropped
  // with it, so a caller never gets part of a stream.
  Pl_String sink("decoded stream", nullptr, data);
  auto length = pipe(stream, sink, cap, level);
  if (!length) return std::unexpected(std::move(length.error()));
  return data;
}

// Unlike decode_stream, this cannot take anything back: after a failure `sink` may already hold
// part of the data, so its state counts only when a length is returned.
support::Result<std::uint64_t, PdfFailure> pipe_stream(QPDFObjectHandle stream, Pipeline& sink,
                                                     std::uint64_t cap,
                                                     qpdf_stream_decode_level_e level) {
  return pipe(stream, sink, cap, level);
}

support::Result<std::uint64_t, PdfFailure> measure_stream(QPDFObjectHandle stream, std::uint64_t cap,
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
      // One item that is not a name voids the whole list, so a caller never sees a partial chain
      // of filters; an exception below has the same result.
      if (!item.isName()) return {};
      names.push_back(item.getName());
    }
  } catch (const std::exception&) {
    return {};
  }
  return names;
}

}  // namespace parimonde::ingest
