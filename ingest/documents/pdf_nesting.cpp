#include "ingest/documents/pdf_nesting.hpp"

namespace parimonde::ingest {
namespace {

bool white(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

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

void NestingCount::write(unsigned char const* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = data[i];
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
        if (white(c) || delimiter(c)) {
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
        }
        break;
    }
    last_ = static_cast<char>(c);
  }
}

}  // namespace parimonde::ingest
