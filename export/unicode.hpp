// The Unicode character properties the report texts rely on, from ICU's tables. Pure; any
// thread.
#pragma once

namespace parimonde::exporting::unicode {

bool alphabetic(char32_t c);    // the Alphabetic property
bool numeric(char32_t c);       // general category Nd, Nl or No
bool alphanumeric(char32_t c);  // alphabetic or numeric

}  // namespace parimonde::exporting::unicode
