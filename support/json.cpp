// Strict JSON reading: a recursive-descent parser bounded by the nesting limit (so its
// own recursion stays shallow), and the document that remembers where each node ended.
#include "support/json.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "support/hex.hpp"
#include "support/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>

namespace parimonde::support::json {

namespace {

constexpr int kDepthLimit = 128;  // nesting at which reading stops; one less is read
// With fewer members than this, a new key is compared with each earlier one; from the 17th key on,
// a hash set is used.
constexpr std::size_t kLinearKeyCheck = 16;

struct End {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The same three stops as `stops` in plain_run_end, which must agree with this test.
bool ends_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Makes room for `more` bytes in `out`. A long string's memory is first touched by the copy
// into it; asking for huge pages there saves a fault for every 4 KiB of it, which would
// cost the reader more than the scan and the copy together.
void reserve_run(std::string& out, std::size_t more) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Runs under 8 MiB, or those that fit the room already there, are left to the string's own
  // growth.
  if (more < 4 * kHugePage || out.capacity() - out.size() >= more) return;
  out.reserve(out.size() + more);
  // Taken after the reserve, which may have moved the string.
  const auto start = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
  // Only whole huge pages inside the new range are asked for, so the start is rounded up and the
  // end down: a start at 3 MiB with 8 MiB to come gives 4 MiB to 10 MiB.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + more) & ~(kHugePage - 1);
  // Only a hint: the result is ignored because a refusal costs speed and nothing else.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The first index from `i` on whose byte ends a string's plain run (a quote, a backslash or
// a control character), or s.size(); `high` is set when a byte passed over is 0x80 or above,
// so that a string of ASCII alone need not be checked as UTF-8. Sixteen bytes a step where
// the machine has them: a long string (a base64 content) is scanned at memory speed.
std::size_t plain_run_end(std::string_view s, std::size_t i, bool& high) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  auto stops = [&](__m128i c) {
    // The unsigned minimum of a byte and 0x1F equals the byte exactly when it is at most 0x1F. A
    // signed comparison would also take bytes from 0x80 up for control characters.
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(c, control), c);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash)), low);
  };
  // Gathers the bytes passed over by OR; a top bit set in it at the end means one of them was 0x80
  // or above.
  __m128i seen = _mm_setzero_si128();
  auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(stops(a), stops(b)), _mm_or_si128(stops(c), stops(d)));
    // The block is left out of `seen`, as it may hold bytes beyond the stop; the 16-byte loop
    // reads it again to find the exact place.
    if (_mm_movemask_epi8(any) != 0) break;
    seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i c = load(i);
    const int mask = _mm_movemask_epi8(stops(c));
    if (mask != 0) {
      // The lowest set bit is the first stop. Only bytes before it may set `high`: with k = 5 the
      // mask is 0x1F, which keeps bytes 0 to 4.
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      if (_mm_movemask_epi8(seen) != 0 || (_mm_movemask_epi8(c) & ((1 << k) - 1)) != 0) high = true;
      return i + static_cast<std::size_t>(k);
    }
    seen = _mm_or_si128(seen, c);
  }
  if (_mm_movemask_epi8(seen) != 0) high = true;
#endif
  // Takes the last bytes, fewer than 16, or the whole run where there is no SSE2.
  for (; i < n && !ends_run(p[i]); ++i)
    if (p[i] >= 0x80) high = true;
  return i;
}

// Reads one text. Every function returns false once `error_` is set; the position of a
// fault is either the bytes consumed (`fail`) or one past the byte looked at (`fail_peek`).
// Node ends are recorded in pre-order so that the finished tree can be matched to them.
class Parser {
 public:
  // The text and `ends` are held by reference, so both must outlive the parser.
  Parser(std::string_view text, std::vector<End>& ends, Repeats repeats)
      : s_(text), ends_(ends), repeats_(repeats) {}

  // Reads exactly one value with white space around it. An empty text fails in `value`.
  bool document(Value& root) {
    if (!value(root)) return false;
    if (skip_space()) return fail_peek("trailing characters");
    return true;
  }

  // Moves the error out, so it is to be taken once, after `document` has returned false.
  Error take_error() { return std::move(error_); }

 private:
  // Skips white space; true when a byte follows.
  bool skip_space() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        ++line_;
        // This is the only place that counts lines: a raw line break inside a string is refused as
        // a control character, so no accepted one goes by uncounted.
        line_start_ = i_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return true;
      }
      ++i_;
    }
    return false;
  }

  End here() const { return {line_, static_cast<std::uint64_t>(i_ - line_start_)}; }

  bool fail_index(std::string message, std::size_t index) {
    const std::string_view before = s_.substr(0, index);
    const std::size_t nl = before.rfind('\n');
    const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    error_.message = std::move(message);
    error_.line = 1 + std::count(before.begin(), before.begin() + start, '\n');
    error_.column = index - start;
    return false;
  }
  bool fail(std::string message) { return fail_index(std::move(message), i_); }
  bool fail_peek(std::string message) {
    // At the end of the text there is no byte to step past, so the index stops at the size.
    return fail_index(std::move(message), std::min(s_.size(), i_ + 1));
  }

  bool value(Value& out) {
    if (!skip_space()) return fail_peek("EOF while parsing a value");
    // The slot is taken before any child is read, which puts the ends in pre-order. It is kept as
    // an index because children make `ends_` grow and would leave a reference dangling.
    const std::size_t slot = ends_.size();
    ends_.emplace_back();
    bool ok = false;
    switch (s_[i_]) {
      case 'n':
        ++i_;
        ok = ident("ull");
        out = nullptr;
        break;
      case 't':
        ++i_;
        ok = ident("rue");
        out = true;
        break;
      case 'f':
        ++i_;
        ok = ident("alse");
        out = false;
        break;
      case '-':
        ++i_;
        ok = number(false, out);
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        ok = number(true, out);
        break;
      case '"': {
        ++i_;
        std::string text;
        ok = string(text);
        out = std::move(text);
        break;
      }
      case '[':
        ok = array(out);
        break;
      case '{':
        ok = object(out);
        break;
      default:
        return fail_peek("expected value");
    }
    if (!ok) return false;
    // For an array or object this runs after its children, so the end is the one past its closing
    // bracket.
    ends_[slot] = here();
    return true;
  }

  // Matches what follows a first letter already consumed. A text cut short and a wrong letter give
  // different messages.
  bool ident(std::string_view rest) {
    for (char expected : rest) {
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (s_[i_++] != expected) return fail("expected ident");
    }
    return true;
  }

  bool number(bool positive, Value& out) {
    // A minus sign has already been consumed, so the token starts one byte back; from_chars needs
    // the sign.
    const std::size_t start = positive ? i_ : i_ - 1;
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    const char first = s_[i_++];
    std::uint64_t significand = 0;
    bool is_float = false;  // too long for 64 bits, or a fraction or exponent follows
    if (first == '0') {
      // A leading zero stands alone: "0" and "0.5" are read, "01" is refused.
      if (i_ < s_.size() && is_digit(s_[i_])) return fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (i_ < s_.size() && is_digit(s_[i_])) {
        const auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
        // Tests before multiplying whether the digit still fits. 18446744073709551615 is kept as
        // an integer; with a final 6 the limit falls to 1844674407370955160, the significand is
        // above it, and the number becomes a double. The remaining digits are still consumed.
        if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
          is_float = true;
        if (!is_float) significand = significand * 10 + digit;
        ++i_;
      }
    } else {
      return fail("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return fail_peek("EOF while parsing a value");
      // At least one digit must follow the point, so "1." and "1.e5" are refused.
      if (!is_digit(s_[i_])) return fail_peek("invalid number");
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      is_float = true;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (!is_digit(s_[i_++])) return fail("invalid number");
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      is_float = true;
    }
    if (!is_float) {
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (positive) {
        out = significand;
      } else if (significand == 0) {
        out = -0.0;  // an integer cannot hold the sign of a negative zero
      } else if (significand <= kMinMagnitude) {
        // Negates in unsigned arithmetic, where the lowest value is no overflow: for
        // -9223372036854775808 the significand is 2^63, its unsigned negation is 2^63 again, and
        // the conversion gives the int64 minimum.
        out = static_cast<std::int64_t>(0 - significand);
      } else {
        // Below the int64 range, so the value is kept as the nearest double.
        out = -static_cast<double>(significand);
      }
      return true;
    }
    // The double is read from the whole token, not from the significand, which may have stopped
    // short of the last digits.
    const std::string_view token = s_.substr(start, i_ - start);
    double d = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    // from_chars gives this one code for too large and too small alike and leaves `d` unset, so
    // the token itself has to tell which it was.
    if (ec == std::errc::result_out_of_range) {
      if (overflows(token)) return fail("number out of range");
      d = positive ? 0.0 : -0.0;
    } else if (ec != std::errc() || ptr != token.data() + token.size()) {
      return fail("invalid number");
    }
    out = d;
    return true;
  }

  // For a token that from_chars found out of range: whether its magnitude is too large
  // (rather than too small, which reads as zero).
  static bool overflows(std::string_view token) {
    // An exponent just under the cap can take one more digit and still stay below 10^18, well
    // within 64 bits.
    constexpr std::int64_t kExponentCap = 100'000'000'000'000'000;
    std::size_t k = token.front() == '-' ? 1 : 0;
    std::int64_t int_len = 0, index = 0, first_nonzero = -1;
    bool point = false;
    for (; k < token.size() && token[k] != 'e' && token[k] != 'E'; ++k) {
      if (token[k] == '.') {
        point = true;
        continue;
      }
      if (!point) ++int_len;
      // Positions count digits only, without the point: in "0.001" the first nonzero digit has
      // index 3.
      if (first_nonzero < 0 && token[k] != '0') first_nonzero = index;
      ++index;
    }
    // With zeros alone, no exponent can make the number large.
    if (first_nonzero < 0) return false;
    std::int64_t exp = 0;
    if (k < token.size()) {
      ++k;
      bool negative = false;
      if (token[k] == '+' || token[k] == '-') negative = token[k++] == '-';
      // Capped far above any digit count a text can hold, so the sum below keeps its sign.
      for (; k < token.size(); ++k)
        if (exp < kExponentCap) exp = exp * 10 + (token[k] - '0');
      if (negative) exp = -exp;
    }
    // The sum is the decimal exponent of the first nonzero digit. "1e400" gives 1 - 1 - 0 + 400 =
    // 400, too large; "0.001e-400" gives 1 - 1 - 3 - 400 = -403, which reads as zero.
    return int_len - 1 - first_nonzero + exp > 0;
  }

  // Starts just after the opening quote and consumes the closing one. Plain runs are copied whole,
  // with escapes decoded between them. Keys and string values both come through here.
  bool string(std::string& out) {
    std::size_t run = i_;
    bool high = false;  // escapes only ever add whole characters
    for (;;) {
      i_ = plain_run_end(s_, i_, high);
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      const char c = s_[i_];
      reserve_run(out, i_ - run);
      out.append(s_.substr(run, i_ - run));
      ++i_;
      if (c == '"') {
        // Checked once over the finished string rather than run by run, and only if some raw byte
        // was 0x80 or above.
        if (high && !valid_utf8(out)) return fail("invalid unicode code point");
        return true;
      }
      if (c != '\\')
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (!escape(out)) return false;
      // The next run starts after the escape, whose decoded form is already in `out`.
      run = i_;
    }
  }

  bool escape(std::string& out) {
    if (i_ >= s_.size()) return fail("EOF while parsing a string");
    switch (s_[i_++]) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return fail("invalid escape");
    }
  }

  bool hex4(std::uint32_t& n) {
    // `i_` never passes the end, so the subtraction cannot wrap. With fewer than four characters
    // left, the fault is placed at the end of the text.
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return fail("EOF while parsing a string");
    }
    n = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(s_[i_ + k]);
      if (d < 0) ok = false;
      n = (n << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    // All four are consumed before a bad digit is reported, so the fault's position does not
    // depend on which of them was wrong.
    i_ += 4;
    return ok || fail("invalid escape");
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t n1 = 0;
    if (!hex4(n1)) return false;
    // A second half of a surrogate pair cannot come first.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      append_utf8(out, n1);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      if (s_[i_++] != expected) return fail("unexpected end of hex escape");
    }
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
    append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // Counts one level and consumes the opening bracket. The level is given back only at a
  // successful close, since a failure ends the whole reading.
  bool enter() {
    if (++depth_ >= kDepthLimit) return fail_peek("recursion limit exceeded");
    ++i_;
    return true;
  }

  bool array(Value& out) {
    if (!enter()) return false;
    out = Value::array();
    auto& items = out.get_ref<Value::array_t&>();
    for (bool first = true;; first = false) {
      if (!skip_space()) return fail_peek("EOF while parsing a list");
      char c = s_[i_];
      if (c == ']') break;
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        if (!skip_space()) return fail_peek("EOF while parsing a value");
        // Refused here because the next round would otherwise take "]" as an ordinary end; "[]" is
        // accepted by the test above.
        if (s_[i_] == ']') return fail_peek("trailing comma");
      }
      // The element is read in its final slot. The vector does not grow while its last element is
      // being read, so the reference passed down stays valid.
      items.emplace_back();
      if (!value(items.back())) return false;
    }
    ++i_;
    --depth_;
    return true;
  }

  bool object(Value& out) {
    if (!enter()) return false;
    out = Value::object();
    auto& members = out.get_ref<Value::object_t&>();
    std::unordered_set<std::string> seen;  // used once the object outgrows a linear scan
    for (bool first = true;; first = false) {
      if (!skip_space()) return fail_peek("EOF while parsing an object");
      char c = s_[i_];
      if (c == '}') break;
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++i_;
        if (!skip_space()) return fail_peek("EOF while parsing a value");
        c = s_[i_];
        if (c == '}') return fail_peek("trailing comma");
      }
      if (c != '"') return fail_peek("key must be a string");
      ++i_;
      std::string key;
      if (!string(key)) return false;
      // Checked before the value is read, so the fault is placed just after the repeated key, and
      // the key is not yet among `members`.
      if (repeats_ == Repeats::Refused && !first_time(members, seen, key))
        return fail(duplicate_field(key).message);
      if (!skip_space()) return fail_peek("EOF while parsing an object");
      if (s_[i_] != ':') return fail_peek("expected `:`");
      ++i_;
      // When repeats are not refused, each member is added, so an object can hold the same key
      // more than once, in the order of the text.
      members.emplace_back(std::move(key), Value());
      if (!value(members.back().second)) return false;
    }
    ++i_;
    --depth_;
    return true;
  }

  static bool first_time(const Value::object_t& members, std::unordered_set<std::string>& seen,
                         const std::string& key) {
    if (members.size() < kLinearKeyCheck) {
      for (const auto& m : members)
        if (m.first == key) return false;
      return true;
    }
    // Filled at the first check past the limit with the keys so far. From then on each accepted
    // key is inserted as it is checked, so the set keeps up with `members`.
    if (seen.empty())
      for (const auto& m : members) seen.insert(m.first);
    return seen.insert(key).second;
  }

  std::string_view s_;
  std::vector<End>& ends_;
  std::size_t i_ = 0;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  Repeats repeats_;
  int depth_ = 0;
  Error error_;
};

// Gives a moved-from Document a root to refer to; one constant serves all of them.
const Value& null_value() {
  static const Value kNull;
  return kNull;
}

}  // namespace

// Document

struct Document::Impl {
  // Ties a node's address to its end, so the tree's own values need no room for positions.
  struct Entry {
    const Value* node;
    std::uint64_t line;
    std::uint64_t column;
  };
  Value root;
  std::vector<Entry> ends;  // sorted by node address
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
// Moving hands over the Impl and leaves the tree where it is, so the addresses in `ends` still
// hold.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

const Value& Document::root() const { return impl_ ? impl_->root : null_value(); }

// Needs a Document that has not been moved from. Edits do not update the recorded ends, which
// belong to the nodes as they were read.
Value& Document::editable_root() { return impl_->root; }

Value Document::take_root() {
  if (!impl_) return Value();
  // The recorded addresses belong to the tree being given away, so they are dropped with it; the
  // Document keeps a null root.
  impl_->ends.clear();
  return std::exchange(impl_->root, Value());
}

// Binary search by address; {0, 0} for null, for a node that is not in the index, and for a
// moved-from Document.
std::pair<std::uint64_t, std::uint64_t> Document::end_of(const Value* node) const {
  if (!impl_ || !node) return {0, 0};
  const auto& ends = impl_->ends;
  auto it = std::lower_bound(ends.begin(), ends.end(), node,
                             [](const Impl::Entry& e, const Value* n) { return e.node < n; });
  if (it == ends.end() || it->node != node) return {0, 0};
  return {it->line, it->column};
}

// Fills in the position of an error that names a node. One that already has a line is returned
// unchanged.
Error Document::locate(Error e) const {
  if (e.line != 0) return e;
  auto [line, column] = end_of(e.at);
  // An unknown node falls back to the end of the whole document; if that is not recorded either,
  // the position stays 0, 0.
  if (line == 0) std::tie(line, column) = end_of(&root());
  e.line = line;
  e.column = column;
  return e;
}

namespace {

// Walks the tree in the order in which the parser took its slots: each node before its children,
// children in text order. `next` is shared by the whole walk, so one node skipped or visited twice
// would shift every later position.
void index_nodes(const Value& v, const std::vector<End>& ends, std::size_t& next,
                 std::vector<Document::Impl::Entry>& out) {
  const End& end = ends[next++];
  out.push_back({&v, end.line, end.column});
  if (v.is_array()) {
    for (const auto& item : v) index_nodes(item, ends, next, out);
  } else if (v.is_object()) {
    for (const auto& member : v.items()) index_nodes(member.value(), ends, next, out);
  }
}

}  // namespace

// Reads the tree first and indexes it afterwards: while arrays and objects grow, their elements
// move, so addresses mean something only once the tree is complete.
Result<Document> parse(std::string_view text, Repeats repeats) {
  std::vector<End> ends;
  Document doc;
  Parser parser(text, ends, repeats);
  // On failure the half-built tree is dropped with `doc`, and only the error leaves.
  if (!parser.document(doc.impl_->root)) return std::unexpected(parser.take_error());
  auto& index = doc.impl_->ends;
  // A successful reading leaves one end for each node, so this is the exact size.
  index.reserve(ends.size());
  std::size_t next = 0;
  index_nodes(doc.impl_->root, ends, next, index);
  // end_of searches by address, while the walk delivers the nodes in text order.
  std::sort(index.begin(), index.end(),
            [](const Document::Impl::Entry& a, const Document::Impl::Entry& b) {
              return a.node < b.node;
            });
  return doc;
}

}  // namespace parimonde::support::json
