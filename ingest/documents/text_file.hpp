// Reading a text file whole under the text size cap, and decoding its bytes whatever
// encoding it was saved in. Refusals come as an Opened (Opened::refused) that a reader can
// answer as it stands; the sentences are written to follow the file's name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "ingest/open_file.hpp"
#include "ingest/opened.hpp"

namespace parimonde::ingest {

inline constexpr std::uint64_t kTextCap = 67'108'864;  // 64 MiB

// "this file is {MB} MB of text, ..." for a file of `size` bytes (MB rounded down).
Opened text_cap_refusal(std::uint64_t size);

// The bytes of a regular file of at most kTextCap bytes. Refused with "could not be read:
// {}" when its status cannot be read, it cannot be opened or a read fails; with the
// ordinary-file sentence when it is not a regular file; with text_cap_refusal when its
// reported size is above the cap, or of kTextCap + 1 when more than that came in while
// reading. Never holds more than kTextCap + 1 bytes.
support::Result<std::string, Opened> read_bytes(const std::filesystem::path& path);

// Text from a file's bytes, never failing. A UTF-8 byte-order mark: the rest as UTF-8, each
// ill-formed sequence becoming U+FFFD. A UTF-16 mark (FE FF big-endian, FF FE little-endian):
// the rest as UTF-16, an unpaired surrogate or an odd last byte becoming U+FFFD. Otherwise
// valid UTF-8 runs are kept and every other byte is read as Windows-1252 (WHATWG form: 81,
// 8D, 8F, 90 and 9D become the C1 controls of the same value). The mark is never kept.
std::string decode_text(std::string_view bytes);

// The two decodings decode_text is built from, for readers that choose the encoding by
// rules of their own. `bytes` as UTF-16 without a mark (an unpaired surrogate, and an odd
// last byte, becoming U+FFFD); one byte of Windows-1252 in its WHATWG form.
std::string utf16_text(std::string_view bytes, bool big_endian);
char32_t windows_1252(std::uint8_t byte);

// read_bytes, then decode_text; read_bytes' refusal unchanged.
support::Result<std::string, Opened> read_text(const std::filesystem::path& path);

// Reads `file` from its position to the end, keeping at most `cap` + 1 bytes (the cap
// saturates); the caller tells an overrun by the size. Interrupted reads are repeated.
support::IoResult<std::string> read_up_to(OpenFile& file, std::uint64_t cap);

}  // namespace parimonde::ingest
