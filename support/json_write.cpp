// The compact writer: separators placed by state, numbers through std::to_chars.
#include "support/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/json_number.hpp"
#include "support/side_by_side.hpp"
#include "support/utf8.hpp"

namespace parimonde::support::json {

namespace {

// A 64-bit integer takes at most 20 characters with its sign, so the buffer is large enough.
// to_chars writes no terminator; `r.ptr` marks the end.
template <class Int>
void append_integer(std::string& out, Int n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

template <class F>
void append_float(std::string& out, F f) {
  // JSON has no form for NaN or the infinities. The null written instead does not read back
  // through as_f64 or as_f32, which refuse it as the wrong type.
  if (!std::isfinite(f))
    out += "null";
  else
    append_shortest(out, f);
}

// Recurses once per nesting level, so stack use follows the depth of the value. Members come out
// in stored order, repeated keys included.
void append_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, member] : v.get_ref<const Value::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, k);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      break;
    }
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.get_ref<const Value::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    case Value::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_integer:
      append_integer(out, v.get<std::int64_t>());
      break;
    case Value::value_t::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      break;
    case Value::value_t::number_float:
      append_float(out, v.get<double>());
      break;
    case Value::value_t::null:
    case Value::value_t::binary:
    case Value::value_t::discarded:
      out += "null";
      break;
  }
}

// What a measuring writer would have appended, counted.
struct Count {
  // Count offers the same `+=` and `append` that escape_into uses on a string, so a measured
  // length comes from the very code that would write the text.
  std::size_t n = 0;
  Count& operator+=(char) {
    ++n;
    return *this;
  }
  Count& operator+=(std::string_view t) {
    n += t.size();
    return *this;
  }
  void append(std::string_view t, std::size_t pos, std::size_t len = std::string_view::npos) {
    n += t.substr(pos, len).size();
  }
};

// Bytes needing no change are gathered in a run starting at `run` and copied in one go when an
// escape or the end is reached. For `a"b` the run "a" is flushed at index 1, the escape is added,
// `run` becomes 2 and the tail "b" follows: 6 bytes with the quotes.
template <class Out>
void escape_into(Out& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for a long text and what closes around it, so that the few bytes after it do not
  // move the whole output to a buffer twice its size.
  if constexpr (requires { out.reserve(std::size_t{}); })
    if (s.size() >= 65536) out.reserve(out.size() + s.size() + 64);
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Text that is not UTF-8 (a file name, say) would make the whole output unreadable.
      const Utf8Char ch = decode_utf8(s, i);
      if (!ch.valid) {
        out.append(s, run, i - run);
        // The replacement character U+FFFD in UTF-8, standing for the `ch.size` bytes that are
        // skipped.
        out += "\xEF\xBF\xBD";
        run = i + ch.size;
      }
      // The loop's own increment takes the last byte: a two-byte character moves `i` by one here
      // and by one there. A valid character stays in the run.
      i += ch.size - 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s, run);
  out += '"';
}

}  // namespace

void append_string(std::string& out, std::string_view s) { escape_into(out, s); }

std::string write(const Value& v) {
  std::string out;
  append_value(out, v);
  return out;
}

// Such a writer takes the same calls but keeps no full text; the length so far is `counted_` plus
// the size of `out_`.
Writer Writer::measuring() {
  Writer w;
  w.measuring_ = true;
  return w;
}

void Writer::append_text(std::string_view s) {
  if (!measuring_) return append_string(out_, s);
  Count count;
  escape_into(count, s);
  counted_ += count.n;
}

// Runs before each key, value and opening bracket. A value right after its key gets no comma, and
// anything else gets one if a sibling came before. In {"a":1,"b":2} the number 1 clears
// `after_key_` and sets `need_comma_`, so the key "b" is preceded by a comma.
void Writer::separate() {
  // A measuring writer keeps only the last few tokens.
  if (measuring_ && out_.size() >= 4096) {
    // The size is added before the text is dropped, so the total length stays the same.
    counted_ += out_.size();
    out_.clear();
  }
  if (after_key_)
    after_key_ = false;
  else if (need_comma_)
    out_ += ',';
}

Writer& Writer::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

// Closing takes no comma, hence no call to `separate`. The finished object is itself a value of
// whatever encloses it, so the next sibling needs one. Nesting is not tracked; matching begin and
// end is up to the caller.
Writer& Writer::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

// The next call must write the value, since `after_key_` suppresses exactly one separator.
Writer& Writer::key(std::string_view k) {
  separate();
  append_text(k);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  separate();
  append_text(s);
  need_comma_ = true;
  return *this;
}

Writer& Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  need_comma_ = true;
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  need_comma_ = true;
  return *this;
}

Writer& Writer::number(std::int64_t n) {
  separate();
  append_integer(out_, n);
  need_comma_ = true;
  return *this;
}

Writer& Writer::number(std::uint64_t n) {
  separate();
  append_integer(out_, n);
  need_comma_ = true;
  return *this;
}

Writer& Writer::number(double d) {
  separate();
  append_float(out_, d);
  need_comma_ = true;
  return *this;
}

// Kept apart from the double overload so that the digits are those of the 32-bit value: 0.1f is
// written as 0.1, while widened first it would be 0.10000000149011612.
Writer& Writer::number(float f) {
  separate();
  append_float(out_, f);
  need_comma_ = true;
  return *this;
}

Writer& Writer::value(const Value& v) {
  separate();
  if (measuring_) {
    // Measuring still builds the value's text in full, in a temporary that is dropped once
    // counted.
    std::string text;
    append_value(text, v);
    counted_ += text.size();
  } else {
    append_value(out_, v);
  }
  need_comma_ = true;
  return *this;
}

// `json` is inserted as it stands and counts as one value for the separators, so it must be
// complete JSON; nothing here checks it.
Writer& Writer::raw(std::string_view json) {
  separate();
  if (measuring_)
    counted_ += json.size();
  else
    out_ += json;
  need_comma_ = true;
  return *this;
}

Writer& Writer::raw_all(std::span<const std::string> pieces) {
  // Leaving before `separate` matters: otherwise a comma could be written with nothing after it.
  if (pieces.empty()) return *this;
  separate();
  // Each piece after the first follows a comma.
  std::vector<std::size_t> at(pieces.size());
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // Offsets include the commas: pieces of 3, 2 and 4 bytes start at 0, 4 and 7, and `bytes` ends
    // at 11.
    at[k] = bytes + (k > 0 ? 1 : 0);
    bytes = at[k] + pieces[k].size();
  }
  need_comma_ = true;
  if (measuring_) {
    counted_ += bytes;
    return *this;
  }
  const std::size_t from = out_.size();
  // Fresh pages of a large buffer are met first by the copying threads, not one core.
  // The size asked for is answered, not the one handed over, which a growing buffer can
  // make larger.
  out_.resize_and_overwrite(from + bytes, [&](char* out, std::size_t) {
    // Each piece writes only its own bytes and the comma before it, at offsets fixed beforehand,
    // so the parts never overlap and need no lock. The thread count is chosen from the whole
    // mebibytes to copy. Together the pieces fill every byte after `from`, as resize_and_overwrite
    // requires of the length returned.
    support::in_parts(pieces.size(), support::threads_for(bytes >> 20),
                      [&](std::size_t first, std::size_t last) {
                        for (std::size_t k = first; k < last; ++k) {
                          if (k > 0) out[from + at[k] - 1] = ',';
                          std::memcpy(out + from + at[k], pieces[k].data(), pieces[k].size());
                        }
                      });
    return from + bytes;
  });
  return *this;
}

}  // namespace parimonde::support::json
