/*
 * Splits XML into events by looking at the first bytes at pos_: next() picks a reader, the reader
 * finds the end of its construct with scan() or find(), cuts views and consumes the bytes. Input
 * is either a caller's block or a buffer that have() extends from a source. Because have() may
 * move that buffer, views are cut only after the last byte needed has been read. Open elements are
 * tracked across calls, and the first error is kept and repeated.
 */
#include "ingest/xml_pull.hpp"

#include <cstring>

#include "ingest/documents/encoding_label.hpp"
#include "ingest/xml_attributes.hpp"

namespace parimonde::ingest {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::size_t npos = std::string_view::npos;

}  // namespace

// With source_done_ set from the start, have() never touches the null source_ and the caller's
// bytes are used in place.
XmlPull::XmlPull(std::string_view document, XmlOptions options)
    : options_(options),
      data_(document.data()),
      size_(document.size()),
      source_done_(true),
      encoding_(kUtf8) {}

XmlPull::XmlPull(XmlSource& source, XmlOptions options)
    : source_(&source), options_(options), data_(buffer_.data()), encoding_(kUtf8) {}

// Must come before at(i), which does no check. It loops because a source may deliver fewer bytes
// than asked. Views and pointers taken earlier may dangle after it, though offsets relative to
// pos_ stay good.
bool XmlPull::have(std::size_t i) {
  while (pos_ + i >= size_) {
    if (source_done_) return false;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    auto got = source_->read(std::span<char>(buffer_.data() + old, kChunk));
    if (!got) {
      buffer_.resize(old);
      // Bytes already buffered are still tokenized; the failure surfaces once an event needs more
      // than they hold.
      source_done_ = true;
      // An empty source_error_ means no failure everywhere else, so an empty description needs a
      // substitute.
      source_error_ = got.error().empty() ? std::string("the part could not be read") : got.error();
    } else {
      buffer_.resize(old + std::min(*got, kChunk));
      if (*got == 0) source_done_ = true;
    }
    data_ = buffer_.data();
    size_ = buffer_.size();
  }
  return true;
}

void XmlPull::compact() {
  // Only once a chunk's worth is consumed, so that small events do not each move the rest.
  if (source_ == nullptr || pos_ < kChunk) return;
  // Moves the unread bytes to the front, which invalidates the views of earlier events; next()
  // therefore calls this before it starts a new one.
  buffer_.erase(0, pos_);
  pos_ = 0;
  data_ = buffer_.data();
  size_ = buffer_.size();
}

// Runs once, before the first event, while pos_ is still at the document's start. A document
// shorter than a pattern does not match it.
void XmlPull::sniff() {
  sniffed_ = true;
  auto starts = [&](std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!have(i) || at(i) != s[i]) return false;
    }
    return true;
  };
  auto fix = [&](std::string_view encoding, std::size_t mark) {
    encoding_ = encoding;
    encoding_fixed_ = true;
    consume(mark);
  };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) {
    fix(kUtf8, 3);
  } else if (starts("\xFE\xFF"sv)) {
    fix("UTF-16BE", 2);
  } else if (starts("\xFF\xFE"sv)) {
    fix("UTF-16LE", 2);
  } else if (starts("<\0?\0"sv)) {
    // The bytes 3C 00 3F 00 have the low half first, hence little-endian. A mark of 0 consumes
    // nothing, as these bytes belong to the declaration.
    fix("UTF-16LE", 0);
  } else if (starts("\0<\0?"sv)) {
    fix("UTF-16BE", 0);
  }
}

XmlEvent XmlPull::fail(std::string description) {
  failed_ = true;
  error_ = std::move(description);
  return {XmlKind::Error, {}, error_};
}

// A source failure takes precedence, since the construct may be open only because reading stopped.
// offset_ still points at the construct's first byte, as nothing of it has been consumed.
XmlEvent XmlPull::unclosed(std::string_view what) {
  if (!source_error_.empty()) return fail(source_error_);
  return fail(std::string(what) + " is not closed at byte " + std::to_string(offset_));
}

XmlEvent XmlPull::ended() {
  if (!source_error_.empty()) return fail(source_error_);
  return {XmlKind::Eof, {}, {}};
}

std::size_t XmlPull::find(std::string_view needle, std::size_t from) {
  std::size_t searched = from;
  for (;;) {
    const std::string_view window(data_ + pos_, size_ - pos_);
    const auto at = window.find(needle, searched);
    if (at != npos) return at;
    if (window.size() >= needle.size()) {
      // Keeps the last needle.size() - 1 bytes for the next round, as the needle may straddle two
      // reads. For "-->" and a window of 8192 the search resumes at 8190, so "--" at the end still
      // meets a ">" that arrives next.
      searched = std::max(searched, window.size() - needle.size() + 1);
    }
    if (!have(window.size())) return npos;
  }
}

XmlEvent XmlPull::next() {
  if (failed_) return {XmlKind::Error, {}, error_};
  // The second half of an expanded empty element. It consumes no input and undoes the bookkeeping
  // start_tag did for the element.
  if (pending_end_) {
    pending_end_ = false;
    --open_count_;
    if (options_.check_end_names) {
      open_names_.resize(open_starts_.back());
      open_starts_.pop_back();
    }
    return {XmlKind::End, pending_name_, {}};
  }
  compact();
  if (!sniffed_) sniff();
  if (!have(0)) return ended();
  switch (at(0)) {
    case '<':
      return markup();
    case '&':
      return reference();
    default:
      return text();
  }
}

XmlEvent XmlPull::text() {
  const std::size_t i = scan(0, [](char c) { return c == '<' || c == '&'; });
  // A run cut short by a read failure becomes an error, so that partial text is not taken for the
  // whole. A run that reached "<" or "&" is still delivered.
  if (!source_error_.empty() && !have(i)) return fail(source_error_);
  const XmlEvent event{XmlKind::Text, {}, view(0, i)};
  consume(i);
  return event;
}

XmlEvent XmlPull::reference() {
  // Stopping at a blank, "<" or "&" as well keeps a stray "&" from swallowing text up to some
  // distant semicolon.
  const std::size_t i =
      scan(1, [](char c) { return c == ';' || c == '<' || c == '&' || blank(c); });
  if (!have(i) || at(i) != ';') return unclosed("a reference");
  const XmlEvent event{XmlKind::Reference, view(1, i), {}};
  consume(i + 1);
  return event;
}

XmlEvent XmlPull::markup() {
  if (!have(1)) return unclosed("a tag");
  switch (at(1)) {
    case '/':
      return end_tag();
    case '!':
      return bang();
    case '?':
      return instruction();
    default:
      return start_tag();
  }
}

XmlEvent XmlPull::start_tag() {
  char quote = 0;
  // A ">" inside quotes does not end the tag: `<a t="x>y">` closes at the second one. `quote`
  // lives outside the lambda, so its state carries over when more input is read.
  const std::size_t i = scan(1, [&quote](char c) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return true;
    }
    return false;
  });
  if (!have(i)) return unclosed("a tag");
  // For `<a/>` the ">" is at 3 and the "/" at 2, so content_end is 2, the name is "a" and the body
  // is empty.
  const bool empty = i > 1 && at(i - 1) == '/';
  const std::size_t content_end = empty ? i - 1 : i;
  std::size_t name_end = 1;
  while (name_end < content_end && !blank(at(name_end))) ++name_end;
  const std::string_view name = view(1, name_end);
  const std::string_view body = view(name_end, content_end);
  if (empty && !options_.expand_empty) {
    consume(i + 1);
    return {XmlKind::Empty, name, body};
  }
  ++open_count_;
  if (options_.check_end_names) {
    // Names are copied because the buffer moves on. After `<ab><c>` open_names_ is "abc" and
    // open_starts_ is {0, 2}, so the innermost name is everything from 2 on.
    open_starts_.push_back(open_names_.size());
    open_names_.append(name);
  }
  if (empty) {
    pending_end_ = true;
    pending_name_.assign(name);
  }
  consume(i + 1);
  return {XmlKind::Start, name, body};
}

XmlEvent XmlPull::end_tag() {
  const std::size_t i = scan(2, [](char c) { return c == '>'; });
  if (!have(i)) return unclosed("an end tag");
  std::size_t name_end = 2;
  while (name_end < i && !blank(at(name_end))) ++name_end;
  const std::string_view name = view(2, name_end);
  // Has to precede the name check, which reads open_starts_.back() and needs an open element.
  if (open_count_ == 0) {
    return fail("an end tag closes no open element at byte " + std::to_string(offset_));
  }
  if (options_.check_end_names) {
    const std::string_view open = std::string_view(open_names_).substr(open_starts_.back());
    if (open != name) {
      return fail("an end tag does not match its start tag at byte " + std::to_string(offset_));
    }
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
  }
  --open_count_;
  consume(i + 1);
  return {XmlKind::End, name, {}};
}

XmlEvent XmlPull::bang() {
  // With `fold` only the document's bytes are lowered, so `s` must be given in lower case.
  auto starts_at = [&](std::size_t k, std::string_view s, bool fold) {
    for (std::size_t j = 0; j < s.size(); ++j) {
      if (!have(k + j)) return false;
      const char c = fold ? lower(at(k + j)) : at(k + j);
      if (c != s[j]) return false;
    }
    return true;
  };
  if (starts_at(2, "--", false)) {
    // Searching from 4 keeps the opening dashes from serving as the closing ones, as in "<!-->".
    const auto close = find("-->", 4);
    if (close == npos) return unclosed("a comment");
    const XmlEvent event{XmlKind::Comment, {}, view(4, close)};
    consume(close + 3);
    return event;
  }
  if (starts_at(2, "[CDATA[", false)) {
    const auto close = find("]]>", 9);
    if (close == npos) return unclosed("a CDATA section");
    const XmlEvent event{XmlKind::CData, {}, view(9, close)};
    consume(close + 3);
    return event;
  }
  if (starts_at(2, "doctype", true)) {
    std::size_t i = 9;
    // Counts the declaration's own "<", so the ">" of a nested declaration does not end it: in
    // `<!DOCTYPE a [<!ENTITY b "c">]>` the depth goes 2, 1, 0.
    std::size_t depth = 1;
    for (;; ++i) {
      if (!have(i)) return unclosed("a document type declaration");
      if (at(i) == '<') {
        ++depth;
      } else if (at(i) == '>' && --depth == 0) {
        break;
      }
    }
    const XmlEvent event{XmlKind::Doctype, {}, view(9, i)};
    consume(i + 1);
    return event;
  }
  // When a read failure cut the input before an opening could be recognised, that failure is the
  // better description.
  if (!source_error_.empty() && !have(9)) return fail(source_error_);
  return fail("unknown markup after \"<!\" at byte " + std::to_string(offset_));
}

XmlEvent XmlPull::instruction() {
  const auto close = find("?>", 2);
  if (close == npos) return unclosed("a processing instruction");
  const std::string_view content = view(2, close);
  XmlEvent event;
  // The blank test keeps a target such as "xml-stylesheet" an ordinary instruction.
  if (content.starts_with("xml") && (content.size() == 3 || blank(content[3]))) {
    event = {XmlKind::Declaration, {}, content.substr(3)};
    if (!encoding_fixed_) {
      XmlAttributes attributes(event.body);
      while (auto a = attributes.next()) {
        if (a->malformed || a->name != "encoding") continue;
        if (const auto known = encoding_for_label(a->value)) {
          encoding_ = *known;
          encoding_fixed_ = true;
        }
        // Only the first well-formed encoding attribute counts. With an unknown label
        // encoding_fixed_ stays false, so a later declaration may still set the encoding.
        break;
      }
    }
  } else {
    std::size_t target_end = 0;
    while (target_end < content.size() && !blank(content[target_end])) ++target_end;
    event = {XmlKind::Instruction, content.substr(0, target_end), content.substr(target_end)};
  }
  consume(close + 2);
  return event;
}

}  // namespace parimonde::ingest
