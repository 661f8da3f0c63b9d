// Reading one member of a ZIP package that may be hostile: a part that claims one size and
// unpacks to another, or holds a single tag or run of text of hundreds of megabytes.
// `Measured` lets at most cap + 1 bytes of the member through, counts them, and trips once
// one XML event (a tag, text run, comment, CDATA section, instruction or declaration) grows
// past 8 MiB; from then on every read fails. It looks at each byte once and keeps no more
// than a few bytes of state, so a guard's memory does not grow with the part.
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ingest/xml_pull.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {

// The decompressed bytes of one archive member. A damaged stream fails with libzip's text.
class EntryStream : public XmlSource {
 public:
  // Nothing when the member cannot be opened (damaged header, encrypted, unknown method).
  static std::optional<EntryStream> open(zip_t* archive, zip_uint64_t index);
  support::Result<std::size_t, std::string> read(std::span<char> out) override;

 private:
  struct Close {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  explicit EntryStream(zip_file_t* file) : file_(file) {}
  std::unique_ptr<zip_file_t, Close> file_;
};

inline constexpr std::string_view kPastTheCap = "an XML event past the cap";

class Measured : public XmlSource {
 public:
  // `entry` must outlive this reader.
  Measured(XmlSource& entry, std::uint64_t cap);
  support::Result<std::size_t, std::string> read(std::span<char> out) override;

  std::uint64_t bytes_read() const { return read_; }
  bool tripped() const { return tripped_; }

 private:
  void scan(unsigned char c);
  void end_event();

  XmlSource& entry_;
  std::uint64_t allowance_;
  std::uint64_t read_ = 0;
  std::uint8_t state_ = 0;
  bool in_quote_ = false;
  char quote_ = 0;
  char ahead_[7] = {};
  std::uint8_t ahead_len_ = 0;
  std::uint64_t depth_ = 0;  // nesting of "<" inside a declaration
  unsigned char before_ = 0, last_ = 0;
  std::uint64_t length_ = 0;  // of the current event
  bool tripped_ = false;
};

// Appends the text a Text, CDATA or Reference event stands for; other events add nothing.
void append_event_text(std::string& out, const XmlEvent& event);

// The XML reading every workbook guard and reader uses: empty elements as a start and an
// end, end tags not checked against their starts.
inline constexpr XmlOptions kSheetXml{.expand_empty = true, .check_end_names = false};

struct PartSize {
  std::uint64_t bytes = 0;  // at most cap + 1
  bool tripped = false;
  bool operator==(const PartSize&) const = default;
};

// Drains `entry` through a Measured of `cap`, discarding the bytes; a failing stream ends
// the count where it broke.
PartSize measured_part(XmlSource& entry, std::uint64_t cap);

}  // namespace parimonde::ingest

namespace parimonde::ingest {

struct PartWalk {
  enum class End { eof, error, stopped };
  End end = End::eof;
  std::uint64_t bytes = 0;  // what Measured let through, at most cap + 1
  bool tripped = false;
  std::string error;          // the XML reader's description, for End::error
  std::string_view encoding;  // what the document said it is in, when the walk ended
};

// Reads `entry` with the XML pull reader over a Measured of `cap`, with the guards'
// settings, handing every event but the end and an error to `on_event(pull, event)`, which
// answers whether to go on.
template <class OnEvent>
PartWalk walk_measured(XmlSource& entry, std::uint64_t cap, OnEvent&& on_event) {
  Measured measured(entry, cap);
  XmlPull pull(measured, kSheetXml);
  PartWalk walk;
  for (;;) {
    const XmlEvent event = pull.next();
    if (event.kind == XmlKind::Eof) break;
    if (event.kind == XmlKind::Error) {
      walk.end = PartWalk::End::error;
      walk.error.assign(event.body);
      break;
    }
    if (!on_event(pull, event)) {
      walk.end = PartWalk::End::stopped;
      break;
    }
  }
  walk.encoding = pull.encoding();
  walk.bytes = measured.bytes_read();
  walk.tripped = measured.tripped();
  return walk;
}

}  // namespace parimonde::ingest
