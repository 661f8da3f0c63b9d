// Bytes as text in every message: standard base64 ("+", "/") with "=" fill, read only in
// its canonical form: the fill present and right, the leftover bits of the last character
// zero, no white space or line breaks. Texts up to 88 characters (keys, nonces) go through
// libsodium's constant-time code; longer ones (ciphertext, file bodies) through vector
// steps where the processor has them, else table lookups, many times faster. All of them
// write and accept exactly the same texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parimonde::support::base64 {

// 4 x ceil(n / 3) characters.
std::size_t encoded_length(std::size_t bytes);
// Appends the text of `bytes` to `out`, for callers that build a larger text around it.
void encode_into(std::string& out, std::span<const std::uint8_t> bytes);
std::string encode(std::span<const std::uint8_t> bytes);
// Writes the encoded_length(bytes.size()) characters of `bytes` at `out`, for a text made
// piece by piece into a buffer of its own (the characters of a file's content, say).
void encode_to(char* out, std::span<const std::uint8_t> bytes);

// Decodes into `out` (its old content dropped, its room kept, so one buffer can serve many
// large bodies); false and `out` empty when `text` is not canonical base64.
bool decode_into(std::string_view text, std::string& out);
// Whether `c` is one of the 64 symbols ("=" is not).
bool is_symbol(char c);
// Whether `text` holds nothing but the symbols and "=" (so JSON writes it as it is).
bool symbols_only(std::string_view text);

// What decode_over did: the bytes written, or the offset of the first group of four that
// is not canonical base64 (the text from there on is as it was).
struct Over {
  std::size_t bytes = 0;
  std::optional<std::size_t> failed_at;
};
// Decodes the `n` characters at `text` (a multiple of four) into `out`: a buffer of its
// own, or `text` itself, or a place before it in the same buffer, since each group's bytes
// land before the next group's characters, which are read before anything is written.
Over decode_over(const char* text, std::size_t n, char* out);

// Decodes into a caller's fixed buffer: the number of bytes written, or none when `text` is
// not canonical base64 or its bytes do not fit.
std::optional<std::size_t> decode_to(std::string_view text, std::span<std::uint8_t> out);

}  // namespace parimonde::support::base64
