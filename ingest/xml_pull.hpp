// A pull tokenizer for XML parts of office packages. Each call to next() reports one
// event, exactly as written: a start tag, an end tag, an empty-element tag, a run of text,
// a CDATA section, an entity or character reference ("&name;", apart from the text around
// it), a comment, a processing instruction, the declaration, a document type declaration,
// the end, or an error. Nothing is unescaped, normalised or validated beyond what finding
// the events needs, so a caller that counts the bytes of events counts what was read.
//
// Tolerated and not: end tags are checked against their start tags unless `check_end_names`
// is off, but an end tag with no element open is always an error; unclosed elements at the
// end of input are not an error. Syntax errors (an unclosed tag, comment, CDATA section,
// instruction, declaration or reference, "<!" followed by anything else) end the reading:
// every later call answers the same error.
//
// The document's encoding starts as UTF-8 and is fixed by a byte-order mark (EF BB BF,
// FE FF, FF FE, which are skipped) or by the bytes of a UTF-16 declaration "<?" without
// one; otherwise the first declaration whose encoding label is known sets it. The bytes are
// tokenized as they are whatever it says: callers that need UTF-8 look at encoding().
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace parimonde::ingest {

enum class XmlKind : std::uint8_t {
  Start,
  End,
  Empty,
  Text,
  CData,
  Reference,
  Comment,
  Instruction,
  Declaration,
  Doctype,
  Eof,
  Error,
};

// Views into the reader's buffer, valid until the next call to next().
struct XmlEvent {
  XmlKind kind = XmlKind::Eof;
  // Start, End, Empty: the qualified name. Reference: the bytes between "&" and ";".
  // Instruction: its target.
  std::string_view name;
  // Start, Empty: the tag's bytes after the name, up to (not including) the ">" and the
  // "/" of an empty element. Text, CData, Comment, Doctype: the content as stored.
  // Instruction: what follows the target; Declaration: what follows "xml".
  // Error: the description.
  std::string_view body;
};

// The bytes an XmlPull reads, in pieces. read() fills at most out.size() bytes and answers
// how many, 0 at the end; a failure is a short description that becomes an error event.
class XmlSource {
 public:
  virtual ~XmlSource() = default;
  virtual support::Result<std::size_t, std::string> read(std::span<char> out) = 0;
};

struct XmlOptions {
  bool expand_empty = false;    // report <a/> as a start followed by an end
  bool check_end_names = true;  // an end tag must name the element it closes
};

class XmlPull {
 public:
  // Over bytes in memory, which must outlive the reader.
  explicit XmlPull(std::string_view document, XmlOptions options = {});
  // Over a source read 8,192 bytes at a time; the source must outlive the reader. Only the
  // event being read is held.
  explicit XmlPull(XmlSource& source, XmlOptions options = {});
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  XmlEvent next();

  // The canonical name of the encoding the document says it is in (see the top).
  std::string_view encoding() const { return encoding_; }

  static constexpr std::size_t kChunk = 8192;

 private:
  bool have(std::size_t i);  // whether byte pos_ + i exists, reading more when needed
  char at(std::size_t i) const { return data_[pos_ + i]; }
  std::string_view view(std::size_t from, std::size_t to) const {
    return {data_ + pos_ + from, to - from};
  }
  void compact();
  void sniff();
  XmlEvent fail(std::string description);
  XmlEvent ended();                          // Eof, or the source's failure
  XmlEvent unclosed(std::string_view what);  // the input ended inside `what`
  // The first offset from `from` on whose byte `stop` accepts, reading more as needed; at
  // the end of input, the offset just past it.
  template <class Stop>
  std::size_t scan(std::size_t from, Stop stop) {
    std::size_t i = from;
    for (;;) {
      const char* p = data_ + pos_;
      const std::size_t n = size_ - pos_;
      while (i < n && !stop(p[i])) ++i;
      if (i < n || !have(i)) return i;
    }
  }
  XmlEvent markup();
  XmlEvent text();
  XmlEvent reference();
  XmlEvent end_tag();
  XmlEvent start_tag();
  XmlEvent bang();
  XmlEvent instruction();
  // Finds `needle` at or after offset `from` of the current event; npos when absent.
  std::size_t find(std::string_view needle, std::size_t from);
  void consume(std::size_t n) {
    pos_ += n;
    offset_ += n;
  }

  XmlSource* source_ = nullptr;
  XmlOptions options_;
  std::string buffer_;  // what was read from the source and not consumed yet
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;  // bytes consumed since the start, for error descriptions
  bool source_done_ = false;
  std::string source_error_;
  bool sniffed_ = false;
  bool encoding_fixed_ = false;
  std::string_view encoding_;
  std::string error_;  // set once; every later call repeats it
  bool failed_ = false;
  bool pending_end_ = false;
  std::string pending_name_;
  // Names of the open elements, back to back, and where each begins; only a count when
  // end names are not checked.
  std::string open_names_;
  std::vector<std::size_t> open_starts_;
  std::uint64_t open_count_ = 0;
};

}  // namespace parimonde::ingest
