/*
 * Unpacks one archive member and measures it on its way to whoever reads it. EntryStream yields
 * the bytes; Measured passes them on from an XmlSource and puts each through scan(), a small state
 * machine that finds where XML events begin and end without parsing them. Its state lives in the
 * object, so an event split over several reads is still measured whole. A trip makes reads fail
 * for good, while a spent allowance looks like an ordinary end of input, so bytes_read() and
 * tripped() are both needed to tell what happened.
 */
#include "ingest/sheets/capped_part.hpp"

#include <algorithm>
#include <array>

#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/xml_text.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {
namespace {

enum State : std::uint8_t {
  // Has to stay first: `state_` starts as 0 in the header, and that must mean text.
  kText,
  kOpened,  // just after "<"
  kTag,
  kBang,  // after "<!", telling a comment or CDATA section from a declaration
  kComment,
  kCData,
  kInstruction,
  kDeclaration,  // "<!" followed by anything else, with nested "<" ">"
};

constexpr std::string_view kDashes = "--";
constexpr std::string_view kCDataOpen = "[CDATA[";

}  // namespace

std::optional<EntryStream> EntryStream::open(zip_t* archive, zip_uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return std::nullopt;
  return EntryStream(file);
}

support::Result<std::size_t, std::string> EntryStream::read(std::span<char> out) {
  const zip_int64_t got = zip_fread(file_.get(), out.data(), out.size());
  if (got < 0) return std::unexpected(std::string(zip_file_strerror(file_.get())));
  return static_cast<std::size_t>(got);
}

// The one byte beyond the cap tells a part of exactly `cap` bytes from a longer one; the
// saturating sum keeps the largest cap from wrapping to an allowance of 0.
Measured::Measured(XmlSource& entry, std::uint64_t cap)
    : entry_(entry), allowance_(sat_add(cap, 1)) {}

support::Result<std::size_t, std::string> Measured::read(std::span<char> out) {
  if (tripped_) return std::unexpected(std::string(kPastTheCap));
  if (allowance_ == 0 || out.empty()) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), allowance_));
  auto got = entry_.read(out.first(want));
  if (!got) return got;
  // A source that reported more than `want` would otherwise wrap `allowance_` and send the loop
  // past the buffer.
  const std::size_t n = std::min(*got, want);
  allowance_ -= n;
  read_ += n;
  for (std::size_t i = 0; i < n; ++i) scan(static_cast<unsigned char>(out[i]));
  if (tripped_) return std::unexpected(std::string(kPastTheCap));
  return n;
}

void Measured::end_event() {
  state_ = kText;
  if (length_ > kMaxEventBytes) tripped_ = true;
  length_ = 0;
}

void Measured::scan(unsigned char c) {
  ++length_;
  bool ended = false;
  switch (state_) {
    case kText:
      if (c == '<') {
        state_ = kOpened;
        length_ = 1;
      }
      break;
    case kOpened:
      if (c == '!') {
        state_ = kBang;
        ahead_len_ = 0;
      } else if (c == '"' || c == '\'') {
        state_ = kTag;
        in_quote_ = true;
        quote_ = static_cast<char>(c);
      } else if (c == '>') {
        ended = true;
      } else if (c == '?') {
        state_ = kInstruction;
      } else {
        state_ = kTag;
        in_quote_ = false;
      }
      break;
    case kTag:
      if (in_quote_) {
        if (c == static_cast<unsigned char>(quote_)) in_quote_ = false;
      } else if (c == '"' || c == '\'') {
        in_quote_ = true;
        quote_ = static_cast<char>(c);
      } else if (c == '>') {
        ended = true;
      }
      break;
    case kBang: {
      // Seven bytes are enough to decide: by then the text either equals the CDATA opening or has
      // stopped being a prefix of it.
      if (ahead_len_ < sizeof ahead_) ahead_[ahead_len_++] = static_cast<char>(c);
      const std::string_view ahead(ahead_, ahead_len_);
      if (ahead.starts_with(kDashes)) {
        state_ = kComment;
      } else if (ahead == kCDataOpen) {
        state_ = kCData;
      } else if (kDashes.starts_with(ahead) || kCDataOpen.starts_with(ahead)) {
        // still undecided
      } else if (c == '>') {
        ended = true;
      } else {
        state_ = kDeclaration;
        // The byte that settles the matter may itself open a nested piece, so it counts towards
        // the depth. A DOCTYPE with one ENTITY inside goes to depth 1 and back to 0 before its own
        // closing bracket ends it.
        depth_ = c == '<' ? 1 : 0;
      }
      break;
    }
    case kComment:
      ended = c == '>' && before_ == '-' && last_ == '-';
      break;
    case kCData:
      ended = c == '>' && before_ == ']' && last_ == ']';
      break;
    case kInstruction:
      ended = c == '>' && last_ == '?';
      break;
    case kDeclaration:
      if (c == '<') {
        ++depth_;
      } else if (c == '>') {
        if (depth_ == 0) {
          ended = true;
        } else {
          --depth_;
        }
      }
      break;
  }
  before_ = last_;
  last_ = c;
  if (ended) {
    end_event();
  } else if (length_ > kMaxEventBytes) {
    // Trips in the middle of an event, so one that is never closed cannot run on to the end of the
    // part.
    tripped_ = true;
  }
}

void append_event_text(std::string& out, const XmlEvent& e) {
  if (e.kind == XmlKind::Text || e.kind == XmlKind::CData) {
    out.append(e.body);
  } else if (e.kind == XmlKind::Reference) {
    if (auto c = xml_reference(e.name)) out += *c;
  }
}

// With a cap of 100 and a part of 5000 bytes, the first read asks for 101, the second gets 0, and
// the answer is 101 bytes: over the cap, though the rest was never unpacked.
PartSize measured_part(XmlSource& entry, std::uint64_t cap) {
  Measured measured(entry, cap);
  std::array<char, 8192> scratch;
  for (;;) {
    auto got = measured.read(scratch);
    if (!got || *got == 0) break;
  }
  return {measured.bytes_read(), measured.tripped()};
}

}  // namespace parimonde::ingest
