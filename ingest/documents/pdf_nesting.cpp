#include "ingest/documents/pdf_nesting.hpp"

#include <array>

namespace parimonde::ingest {
namespace {

bool white(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
// Whether the byte ends a keyword: white space or a delimiter, looked up once a byte.
constexpr auto kBreaks = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' ', '(', ')', '<', '>', '[', ']', '{', '}',
                          '/', '%'})
    t[c] = true;
  return t;
}();

}  // namespace

void NestingCount::deeper(std::uint32_t& depth) {
  ++depth;
  if (depth > deepest_) deepest_ = depth;
}

void NestingCount::end_token() {
  if (token_length_ == 1 && token_[0] == 'q') deeper(states_);
  if (token_length_ == 1 && token_[0] == 'Q' && states_ > 0) --states_;
  if (token_length_ == 2 && token_[0] == 'I' && token_[1] == 'D') {
    in_ = In::image;
    image_seen_ = 0;
  }
  token_length_ = 0;
}

// The first byte from `p` on that is one of `stops`, or `end`.
template <unsigned char... stops>
const unsigned char* find_any(const unsigned char* p, const unsigned char* end) {
  while (p < end && ((*p != stops) && ...)) ++p;
  return p;
}

void NestingCount::write(unsigned char const* data, size_t len) {
  const unsigned char* const end = data + len;
  for (const unsigned char* p = data; p < end; ++p) {
    // Comments, strings and hexadecimal strings are most of a page's bytes and change
    // nothing until the byte that ends them, so they are passed over to it.
    if (in_ == In::comment || in_ == In::hex || (in_ == In::string && !escaped_)) {
      const unsigned char* stop = in_ == In::comment ? find_any<'\n', '\r'>(p, end)
                                  : in_ == In::hex   ? find_any<'>'>(p, end)
                                                     : find_any<'\\', '(', ')'>(p, end);
      if (stop == end) {
        last_ = static_cast<char>(end[-1]);
        return;
      }
      p = stop;
    }
    const unsigned char c = *p;
    switch (in_) {
      case In::comment:
        if (c == '\n' || c == '\r') in_ = In::code;
        break;
      case In::string:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++parens_;
        } else if (c == ')' && parens_-- == 0) {
          in_ = In::code;
          parens_ = 0;
        }
        break;
      case In::hex:
        if (c == '>') in_ = In::code;
        break;
      case In::image:
        // The data ends at white space, "EI" and white space (or the stream's end).
        if (image_seen_ == 3 && (white(c) || delimiter(c))) {
          in_ = In::code;
        } else if (white(c)) {
          image_seen_ = 1;
        } else if (image_seen_ == 1 && c == 'E') {
          image_seen_ = 2;
        } else if (image_seen_ == 2 && c == 'I') {
          image_seen_ = 3;
        } else {
          image_seen_ = 0;
        }
        break;
      case In::code:
        if (kBreaks[c]) {
          end_token();
          if (c == '%') {
            in_ = In::comment;
          } else if (c == '(') {
            in_ = In::string;
          } else if (c == '[') {
            deeper(containers_);
          } else if (c == ']') {
            if (containers_ > 0) --containers_;
          } else if (c == '<' && last_ == '<') {
            deeper(containers_);
            last_ = ' ';  // "<<<" is a dictionary, then one more "<"
            continue;
          } else if (c == '>' && last_ == '>') {
            if (containers_ > 0) --containers_;
            last_ = ' ';
            continue;
          }
        } else {
          if (last_ == '<') in_ = In::hex;  // "<" then anything but "<" opens a hex string
          if (token_length_ < 3) token_[token_length_] = static_cast<char>(c);
          if (token_length_ < 3) ++token_length_;
          if (in_ == In::hex) break;
          // The rest of a keyword or number: only its first letters count.
          while (p + 1 < end && !kBreaks[p[1]]) {
            ++p;
            if (token_length_ < 3) token_[token_length_++] = static_cast<char>(*p);
          }
          last_ = static_cast<char>(*p);
          continue;
        }
        break;
    }
    last_ = static_cast<char>(c);
  }
}

}  // namespace parimonde::ingest
