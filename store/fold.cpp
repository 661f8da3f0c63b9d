/*
 * Folds text for searching and exposes the same folding to SQL. The SQL function checks its
 * argument's type and encoding first, then calls the fold that C++ callers use, so a query folded
 * in C++ compares equal to a column folded in SQL. The function must be registered on each
 * connection whose statements name it.
 */
#include "store/fold.hpp"

#include <sqlite3.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace parimonde::store {

namespace {

constexpr UChar32 kFinalSigma = 0x03C2;
constexpr UChar32 kSigma = 0x03C3;

// The order matters: sqlite3_result_error sets the code to SQLITE_ERROR, so the specific code has
// to be set after the message.
void fail(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
  sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT_FUNCTION);
}

// NULL and text are handled before this is called, so they have no name here.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "unknown";
  }
}

void unicode_lower(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  sqlite3_value* arg = argv[0];
  const int type = sqlite3_value_type(arg);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  if (type != SQLITE_TEXT) {
    fail(ctx, fmt::format("unicode_lower: argument is {}, expected text", type_name(type)));
    return;
  }
  // The text is fetched before its byte count because fetching may convert the value to UTF-8, and
  // the count must describe the converted form.
  const unsigned char* p = sqlite3_value_text(arg);
  const int n = sqlite3_value_bytes(arg);
  // The value is known to be text, so a null pointer here means memory ran out.
  if (p == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  // Checked here because the fold would otherwise quietly replace malformed bytes with U+FFFD.
  if (!support::valid_utf8(text)) {
    fail(ctx, "unicode_lower: argument is not valid UTF-8 text");
    return;
  }
  const std::string out = fold(text);
  if (out.size() >= static_cast<std::size_t>(INT_MAX)) {
    sqlite3_result_error_toobig(ctx);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, as `out` is destroyed on return.
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::string fold(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If the normaliser is unavailable or fails, `s` is untouched and folding goes on with the text
  // not normalised.
  if (U_SUCCESS(status)) {
    icu::UnicodeString normalised = nfc->normalize(s, status);
    if (U_SUCCESS(status)) s = std::move(normalised);
  }
  // The root locale gives the language-independent mapping, final sigma included.
  s.toLower(icu::Locale::getRoot());
  // Must follow the lower-casing, which is what produces the final form: "ΟΔΟΣ" becomes "οδος" and
  // then "οδοσ", the same as a fold of "οδοσ".
  s.findAndReplace(icu::UnicodeString(kFinalSigma), icu::UnicodeString(kSigma));
  std::string out;
  s.toUTF8String(out);
  return out;
}

sqlite::Result<void> register_unicode_lower(sqlite::Connection& conn) {
  // The deterministic flag promises equal output for equal input, which lets SQLite reuse a result
  // and allows the function in an index expression.
  const int rc = sqlite3_create_function_v2(conn.handle(), "unicode_lower", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            &unicode_lower, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(conn.last_error());
  return {};
}

}  // namespace parimonde::store
