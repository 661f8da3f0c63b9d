/*
 * Turns a code page number and one byte into a character by array lookup. The first call that
 * needs a table builds all twelve through ICU converters, and they then stay in one constant
 * object that later calls only index. ASCII, Latin-1 and unknown code pages are answered without
 * touching the tables.
 */
#include "ingest/documents/code_page.hpp"

#include <array>

#include <unicode/ucnv.h>

namespace parimonde::ingest {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

using High = std::array<char32_t, 128>;  // bytes 0x80 to 0xFF

// The converter's table for the upper half; a byte it maps to nothing, or a converter that
// cannot be opened, gives U+FFFD.
High table(const char* name) {
  High high;
  high.fill(kReplacement);
  UErrorCode error = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &error);
  if (U_FAILURE(error) || conv == nullptr) return high;
  for (int b = 0x80; b <= 0xFF; ++b) {
    error = U_ZERO_ERROR;
    ucnv_reset(conv);
    // With the stop callback an unassigned byte is an error, so its slot keeps the U+FFFD from the
    // fill and not a substitute chosen by the converter.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    const char in = static_cast<char>(b);
    UChar out[2];
    const std::int32_t n = ucnv_toUChars(conv, out, 2, &in, 1, &error);
    if (U_SUCCESS(error) && n == 1) high[static_cast<std::size_t>(b - 0x80)] = out[0];
  }
  ucnv_close(conv);
  return high;
}

struct Tables {
  High cp866 = table("ibm-866");
  High cp874 = table("windows-874");
  std::array<High, 9> windows = {
      table("windows-1250"), table("windows-1251"), table("windows-1252"),
      table("windows-1253"), table("windows-1254"), table("windows-1255"),
      table("windows-1256"), table("windows-1257"), table("windows-1258")};
  High mac = table("macintosh");
  Tables() {
    High& w1252 = windows[2];
    // Slots count from 0x80, so byte 0x81 is slot 1. This overrides whatever ICU gave for these
    // five bytes.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
      w1252[static_cast<std::size_t>(b - 0x80)] = kReplacement;
  }
};

const Tables& tables() {
  // A local static is built once, even when several threads make the first call together.
  static const Tables t;
  return t;
}

}  // namespace

char32_t code_page_char(std::int32_t code_page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  const std::size_t k = byte - 0x80;
  if (code_page == 28591) return byte;
  if (code_page == 866) return tables().cp866[k];
  if (code_page == 874) return tables().cp874[k];
  if (code_page == 10000) return tables().mac[k];
  if (code_page >= 1250 && code_page <= 1258) {
    return tables().windows[static_cast<std::size_t>(code_page - 1250)][k];
  }
  return kReplacement;
}

}  // namespace parimonde::ingest
