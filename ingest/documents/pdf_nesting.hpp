// How deep a content stream nests: saved graphics states (q ... Q) and arrays and
// dictionaries, counted as the stream's decoded bytes pass. The text extractor keeps a
// copy of the graphics state for every open q, so a page of millions of nested q costs
// gigabytes there; no real document nests past a few dozen levels.
#pragma once

#include <cstdint>

#include <qpdf/Pipeline.hh>

namespace parimonde::ingest {

inline constexpr std::uint32_t kPdfNestingCap = 1024;

// A sink that reads content-stream syntax: strings, hexadecimal strings, comments and
// inline image data are passed over, so what they hold is never counted.
class NestingCount final : public Pipeline {
 public:
  NestingCount() : Pipeline("nesting count", nullptr) {}
  void write(unsigned char const* data, size_t len) override;
  void finish() override { end_token(); }

  // The deepest either count reached beyond kPdfNestingCap.
  bool too_deep() const { return deepest_ > kPdfNestingCap; }

 private:
  void end_token();
  void deeper(std::uint32_t& depth);

  enum class In { code, comment, string, hex, image };
  In in_ = In::code;
  std::uint32_t states_ = 0, containers_ = 0, deepest_ = 0;
  std::uint32_t parens_ = 0;  // open parentheses inside a string
  bool escaped_ = false;
  char token_[3] = {0, 0, 0};  // the first letters of the current keyword
  std::uint32_t token_length_ = 0;
  char last_ = ' ';               // the byte before, for "<<", ">>" and an inline image's "EI"
  std::uint32_t image_seen_ = 0;  // how much of " EI" an inline image's data has shown
};

}  // namespace parimonde::ingest
