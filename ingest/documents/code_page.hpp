// One byte of text in a Windows code page, as RTF's \'hh escapes write it. Bytes below 0x80
// are ASCII in every code page. Above it: 866, 874, 1250, 1251, 1253 to 1258 and 10000
// (Mac Roman) decode through the code page's table; 1252 as Windows-1252 with its five
// unassigned bytes (81, 8D, 8F, 90, 9D) as U+FFFD; 28591 as Latin-1; every other code
// page, the multi-byte East Asian ones among them, gives U+FFFD. Thread-safe.
#pragma once

#include <cstdint>

namespace parimonde::ingest {

char32_t code_page_char(std::int32_t code_page, std::uint8_t byte);

}  // namespace parimonde::ingest
