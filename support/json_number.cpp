// Digits from std::to_chars in scientific form (the shortest that round-trips), laid out
// positionally for moderate exponents and with an exponent otherwise.
#include "support/json_number.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace parimonde::support::json {

namespace {

// value = 0.digits × 10^point
struct Digits {
  bool negative = false;
  std::string digits;
  // Where the decimal point stands relative to the first digit, negative when zeros come between:
  // 0.001 has digits "1" and point -2.
  int point = 0;
};

// Splits the scientific text into sign, digits and exponent: 125 is printed as "1.25e+02" and
// gives digits "125", point 3. `v` must be finite, since "inf" and "nan" have no exponent to split
// at.
template <class F>
Digits shortest(F v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  Digits d;
  if (!t.empty() && t.front() == '-') {
    d.negative = true;
    t.remove_prefix(1);
  }
  const std::size_t e = t.find('e');
  for (char c : t.substr(0, e))
    if (c != '.') d.digits += c;
  std::string_view exp = t.substr(e + 1);
  bool exp_negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    exp_negative = exp.front() == '-';
    exp.remove_prefix(1);
  }
  int n = 0;
  std::from_chars(exp.data(), exp.data() + exp.size(), n);
  // Scientific form has one digit before the point and Digits has none, hence the 1 added.
  d.point = (exp_negative ? -n : n) + 1;
  return d;
}

// The limits bound `point` for positional text. With the double's 16 and -5, 1e15 is written out
// in full and 1e16 as "1e16"; 0.00001 stays positional and 0.000001 becomes "1e-6".
void lay_out(std::string& out, const Digits& d, int positional_limit, int small_limit) {
  if (d.negative) out += '-';
  const int length = static_cast<int>(d.digits.size());
  const int kk = d.point;
  const int k = kk - length;
  if (k >= 0 && kk <= positional_limit) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    // The fraction keeps a whole number a float when read back; without it 3.0 would return as an
    // integer.
    out += ".0";
  } else if (kk > 0 && kk <= positional_limit) {
    out.append(d.digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(kk));
  } else if (kk > small_limit && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (length > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'e';
    // Undoes the shift made in `shortest`: digits "15" with point 21 give "1.5e20".
    out += std::to_string(kk - 1);
  }
}

}  // namespace

void append_shortest(std::string& out, double d) { lay_out(out, shortest(d), 16, -5); }

void append_shortest(std::string& out, float f) { lay_out(out, shortest(f), 13, -6); }

// No exponent is ever used, so 1e300 takes over 300 characters. The non-finite values must leave
// before `shortest`, which cannot split them.
std::string display_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  const Digits d = shortest(v);
  std::string out = d.negative ? "-" : "";
  const int length = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point));
  }
  return out;
}

}  // namespace parimonde::support::json
