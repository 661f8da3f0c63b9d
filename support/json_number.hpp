// Binary floating-point values as their shortest round-trip decimal digits, laid out for
// JSON text and for the readers' descriptions of a value found.
#pragma once

#include <string>

namespace parimonde::support::json {

// The shortest text that reads back to the same value, finite values only: 3.0 as "3.0",
// 0.1 as "0.1", -0.0 as "-0.0", 1e21 as "1e21", 1e-7 as "1e-7". The float overload finds
// the shortest digits of the 32-bit value (0.1f as "0.1").
void append_shortest(std::string& out, double d);
void append_shortest(std::string& out, float f);

// Every digit in positional form with at least one fraction digit (1e3 as "1000.0", 1e-7
// as "0.0000001"); "NaN", "inf" and "-inf" for the values that are not finite.
std::string display_float(double d);

}  // namespace parimonde::support::json
