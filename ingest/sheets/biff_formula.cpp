/*
 * Estimates how long a formula's text would be, and what building it would cost, without building
 * it. One pass over the tokens keeps a running length T, a cost C that grows with the distance
 * back to the operand being worked on, and a stack of the positions where pending operands start.
 * Operands push, operators and functions pop or reuse, and a complete formula leaves exactly one
 * entry. Anything unknown, cut short or short of operands ends the pass with a fixed length and
 * the cost so far.
 */
#include "ingest/sheets/biff_formula.hpp"

#include <bit>
#include <charconv>
#include <cstring>

#include "ingest/sheets/sheet_refusals.hpp"

namespace parimonde::ingest::biff {
namespace {

std::uint64_t letters(std::uint16_t column) { return column_letters(column); }
std::uint64_t digits(std::uint64_t x) { return decimal_digits(x); }

// Tokens that push exactly one operand before they are measured. Function tokens are left out
// because they push their own result once their arguments are popped.
bool operand(std::uint8_t t) {
  switch (t) {
    case 0x01: case 0x16: case 0x17: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x23: case 0x24: case 0x25: case 0x2A: case 0x2B: case 0x39: case 0x3A: case 0x3B:
    case 0x3C: case 0x3D: case 0x40: case 0x43: case 0x44: case 0x45: case 0x4A: case 0x4B:
    case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x60: case 0x63: case 0x64:
    case 0x65: case 0x6A: case 0x6B: case 0x7A: case 0x7B: case 0x7C: case 0x7D:
      return true;
    default:
      return false;
  }
}

// An unlisted code has no length, and the estimate is given up.
std::optional<std::uint64_t> error_text_length(std::uint8_t code) {
  switch (code) {
    case 0x00: return 6;
    case 0x07: return 7;
    case 0x0F: return 7;
    case 0x17: return 5;
    case 0x1D: return 6;
    case 0x24: return 5;
    case 0x2A: return 4;
    case 0x2B: return 13;
    default: return std::nullopt;
  }
}

// Stops at zero, since the unsigned difference would otherwise wrap to a huge cost: 10 and 4 give
// 6, 4 and 10 give 0.
std::uint64_t distance(std::uint64_t p, std::uint64_t s) { return s > p ? 0 : p - s; }

}  // namespace

// Columns count from zero, and the top two bits are flags to be masked off. Column 25 takes one
// letter, 26 to 701 take two, and 702 onwards three.
std::uint64_t column_letters(std::uint16_t column) {
  const unsigned c = column & 0x3FFF;
  return c < 26 ? 1 : c < 26 + 26 * 26 ? 2 : 3;
}

std::uint64_t decimal_digits(std::uint64_t x) {
  // Starts at one because zero is still written with a digit; 65536 gives 5.
  std::uint64_t n = 1;
  while (x >= 10) {
    x /= 10;
    ++n;
  }
  return n;
}

// `b` holds the tokens, while `body_length` only sets a lower bound at the end. The tables behind
// the pointers in `facts` are used without a null check, so the caller must supply them.
FormulaEstimate estimate_formula(std::string_view b, std::uint64_t body_length,
                                 const FormulaFacts& facts) {
  std::uint64_t T = 0, C = 0;
  // One entry per pending operand, so its size doubles as the operand count.
  std::vector<std::uint64_t> starts;
  std::size_t at = 0;
  // Length of the sheet prefix of a reference. A name of 8 characters gives 9, or 14 when `two` is
  // set; an index outside the list, or a negative or unknown first sheet, falls back to 5 or 10.
  auto sheet_part = [&](std::uint16_t xti, bool two) -> std::uint64_t {
    const auto& list = *facts.xti_first_sheets;
    const auto& names = *facts.sheet_name_lengths;
    if (xti < list.size()) {
      const std::int16_t first = list[xti];
      if (first >= 0 && static_cast<std::size_t>(first) < names.size()) {
        return sat_add(names[static_cast<std::size_t>(first)], two ? 6 : 1);
      }
    }
    return two ? 10 : 5;
  };
  // Keeps the cost gathered so far, so work already counted is not lost; 128 stands in for the
  // length.
  auto give_up = [&] { return FormulaEstimate{128, C, false}; };

  while (at < b.size()) {
    const std::size_t left = b.size() - at;
    const std::uint8_t t = u8_at(b, at);
    // The length with one more character. It marks where a new operand starts and is the base for
    // many of the new lengths below.
    const std::uint64_t P = sat_add(T, 1);
    // Counts from the token byte itself, and must pass before any later byte of the token is read.
    auto needs = [&](std::size_t k) { return left >= k; };
    // Two operands become one: the newest is popped and the one below stays to stand for the
    // result. With P at 8 and the popped start at 5, the cost grows by 2 * 3 + 2 = 8.
    if (t >= 0x03 && t <= 0x11) {
      if (starts.empty()) return give_up();
      const std::uint64_t s = starts.back();
      starts.pop_back();
      C = sat_add(C, sat_add(sat_mul(2, distance(P, s)), 2));
      T = sat_add(T, 3);
      at += 1;
      continue;
    }
    // These work on the newest operand in place, so one must exist but the stack keeps its depth.
    if (t == 0x12 || t == 0x13 || t == 0x15) {
      if (starts.empty()) return give_up();
      C = sat_add(C, sat_add(distance(P, starts.back()), 1));
    }
    // Must come before the switch, which moves T on, although P itself stays fixed for the whole
    // token.
    if (operand(t)) starts.push_back(P);
    const bool b8 = facts.biff8;
    std::size_t size = 0;
    switch (t) {
      case 0x01:
        size = 5;
        if (!needs(size)) return give_up();
        T = P;
        break;
      case 0x12: case 0x13: case 0x14:
        size = 1;
        T = sat_add(T, 2);
        break;
      case 0x15:
        size = 1;
        T = sat_add(T, 3);
        break;
      case 0x16:
        size = 1;
        T = P;
        break;
      case 0x17: {
        if (!needs(2)) return give_up();
        const std::uint64_t count = u8_at(b, at + 1);
        std::string text;
        if (b8) {
          // The flag byte has to be read before the size is known: 10 wide characters make 3 + 20
          // = 23 bytes.
          if (!needs(3)) return give_up();
          const bool wide = u8_at(b, at + 2) & 1;
          size = 3 + static_cast<std::size_t>(count) * (wide ? 2 : 1);
          if (!needs(size)) return give_up();
          decode_to(text, *facts.page, true, b.substr(at + 3, size - 3), count, wide);
        } else {
          size = 2 + static_cast<std::size_t>(count);
          if (!needs(size)) return give_up();
          decode_to(text, *facts.page, false, b.substr(at + 2, size - 2), count, false);
        }
        // Measured after decoding, because the bytes of the decoded text need not match the stored
        // count.
        T = sat_add(T, text.size() + 3);
        break;
      }
      case 0x18:
        size = 6;
        if (!needs(size)) return give_up();
        T = P;
        break;
      case 0x19: {
        if (!needs(2)) return give_up();
        const std::uint8_t type = u8_at(b, at + 1);
        // Passing this range is not enough: a type without a case of its own gives up as well.
        if (type < 1 || type > 65) return give_up();
        switch (type) {
          case 0x01: case 0x02: case 0x08: case 0x20: case 0x21:
            size = 4;
            if (!needs(size)) return give_up();
            T = P;
            break;
          case 0x04: {
            if (!needs(4)) return give_up();
            // The size depends on a count inside the token, so four bytes are checked first and
            // then the whole; a count of 3 gives 12 bytes.
            size = 2 * static_cast<std::size_t>(u16_at(b, at + 2)) + 6;
            if (!needs(size)) return give_up();
            T = P;
            break;
          }
          case 0x10:
            size = 4;
            if (!needs(size) || starts.empty()) return give_up();
            C = sat_add(C, sat_add(distance(P, starts.back()), 5));
            T = sat_add(T, 6);
            break;
          case 0x40: case 0x41: {
            size = 4;
            if (!needs(size) || u8_at(b, at + 2) > 6 || starts.empty()) return give_up();
            const std::uint64_t k = u8_at(b, at + 3);
            // Charged once for each of the k characters: with k at 4 and a distance of 10 the cost
            // grows by 4 * 14 = 56, and the length by 5.
            C = sat_add(C, sat_mul(k, sat_add(distance(P, starts.back()), k)));
            T = sat_add(P, k);
            break;
          }
          default:
            return give_up();
        }
        break;
      }
      case 0x1C: {
        size = 2;
        if (!needs(size)) return give_up();
        const auto n = error_text_length(u8_at(b, at + 1));
        if (!n) return give_up();
        T = sat_add(P, *n);
        break;
      }
      case 0x1D:
        size = 2;
        if (!needs(size)) return give_up();
        T = sat_add(T, 6);
        break;
      case 0x1E:
        size = 3;
        if (!needs(size)) return give_up();
        // Whole numbers are measured by their digits, so 65535 adds five to P.
        T = sat_add(P, digits(u16_at(b, at + 1)));
        break;
      case 0x1F: {
        size = 9;
        if (!needs(size)) return give_up();
        double v;
        // Copied out because the bytes in `b` need not be aligned for a double.
        std::memcpy(&v, b.data() + at + 1, 8);
        // Fixed notation without an exponent can be long, but the shortest exact form of a finite
        // double stays under 330 characters, so the conversion fits.
        char buffer[400];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
        T = sat_add(P, static_cast<std::uint64_t>(r.ptr - buffer));
        break;
      }
      case 0x20: case 0x40: case 0x60:
        size = 8;
        if (!needs(size)) return give_up();
        T = sat_add(T, 11);
        break;
      case 0x21: case 0x41: case 0x61:
      case 0x22: case 0x42: case 0x62: {
        // The low five bits are the same in all three variants: 0x21, 0x41 and 0x61 each give 1.
        const bool fixed = (t & 0x1F) == 0x01;
        size = fixed ? 3 : 4;
        if (!needs(size)) return give_up();
        std::uint64_t a = 0;
        if (fixed) {
          const std::uint16_t fn = u16_at(b, at + 1);
          // 484 is the last index of the table, so this also guards the lookup.
          if (fn > 484) return give_up();
          a = kFunctionArguments[fn];
        } else {
          a = u8_at(b, at + 1);
        }
        // The table's high counts for functions without a fixed arity normally end here, as the
        // stack would need that many operands.
        if (starts.size() < a) return give_up();
        if (a > 0) {
          std::uint64_t s = 0;
          for (std::uint64_t i = 0; i < a; ++i) {
            // The last one popped is the first argument, and its start becomes that of the result.
            // With starts 1, 5, 9 and two arguments, 9 and 5 are popped and 5 goes back, leaving
            // 1, 5.
            s = starts.back();
            starts.pop_back();
          }
          C = sat_add(C, sat_add(sat_mul(2, distance(P, s)), 20));
          starts.push_back(s);
        } else {
          // A call without arguments is a new operand, so it starts at the current position.
          starts.push_back(P);
        }
        if (!fixed && u16_at(b, at + 2) > 484) {
          // The cost is added before giving up, since give_up returns C as it stands.
          C = sat_add(C, sat_add(T, 3));
          return give_up();
        }
        T = sat_add(T, 21);
        break;
      }
      case 0x23: case 0x43: case 0x63: {
        size = 5;
        if (!needs(size)) return give_up();
        const std::uint32_t i = u32_at(b, at + 1);
        const auto& names = *facts.defined_name_lengths;
        // The least a name counts for. Names are numbered from 1, and an unknown number or a name
        // shorter than six keeps 5, while one of 12 gives 12.
        std::uint64_t L = 5;
        if (i >= 1 && i <= names.size() && names[i - 1] >= 6) L = names[i - 1];
        T = sat_add(P, L);
        break;
      }
      case 0x24: case 0x44: case 0x64:
        size = b8 ? 5 : 4;
        if (!needs(size)) return give_up();
        // Rows are stored from zero, hence the added one: row 99 in column 27 takes 3 digits and 2
        // letters, plus 3, so 8. The shorter layout keeps only 14 bits of row and allows a fixed 4
        // for the rest.
        if (b8) {
          T = sat_add(T, letters(u16_at(b, at + 3)) + digits(u16_at(b, at + 1) + 1ull) + 3);
        } else {
          T = sat_add(T, digits((u16_at(b, at + 1) & 0x3FFFu) + 1ull) + 4);
        }
        break;
      case 0x25: case 0x45: case 0x65:
        size = b8 ? 9 : 7;
        if (!needs(size)) return give_up();
        if (b8) {
          T = sat_add(T, letters(u16_at(b, at + 5)) + letters(u16_at(b, at + 7)) +
                             digits(u16_at(b, at + 1) + 1ull) + digits(u16_at(b, at + 3) + 1ull) + 7);
        } else {
          T = sat_add(T, digits((u16_at(b, at + 1) & 0x3FFFu) + 1ull) +
                             digits((u16_at(b, at + 3) & 0x3FFFu) + 1ull) + 9);
        }
        break;
      case 0x2A: case 0x4A: case 0x6A:
      case 0x2B: case 0x4B: case 0x6B:
        // Only the size differs between the two kinds; the contents are not read, and the length
        // added is the same.
        size = (t & 0x1F) == 0x0A ? (b8 ? 5 : 4) : (b8 ? 9 : 7);
        if (!needs(size)) return give_up();
        T = sat_add(T, 6);
        break;
      case 0x39: case 0x59:
        size = 7;
        if (!needs(size)) return give_up();
        T = sat_add(T, 11);
        break;
      case 0x3A: case 0x5A: case 0x7A: {
        size = 7;
        if (!needs(size)) return give_up();
        const std::uint16_t c = u16_at(b, at + 5);
        // Unlike the plain references above, this one counts the two flag bits of the column
        // separately, one character for each bit set.
        T = sat_add(T, sheet_part(u16_at(b, at + 1), false) + letters(c) +
                           digits(u16_at(b, at + 3) + 1ull) + 1 +
                           static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(c >> 14))));
        break;
      }
      case 0x3B: case 0x5B: case 0x7B:
        size = 11;
        if (!needs(size)) return give_up();
        T = sat_add(T, sheet_part(u16_at(b, at + 1), true) + letters(u16_at(b, at + 7)) +
                           letters(u16_at(b, at + 9)) + digits(u16_at(b, at + 3) + 1ull) +
                           digits(u16_at(b, at + 5) + 1ull) + 1);
        break;
      case 0x3C: case 0x5C: case 0x7C:
      case 0x3D: case 0x5D: case 0x7D:
        // 0x3C, 0x5C and 0x7C share the low bits 0x1C and are the shorter kind.
        size = (t & 0x1F) == 0x1C ? 7 : 11;
        if (!needs(size)) return give_up();
        T = sat_add(P, sheet_part(u16_at(b, at + 1), true));
        break;
      default:
        return give_up();
    }
    // Each case that gets here has set a size of at least one, so the loop moves forward and ends.
    at += size;
  }
  // No entries means an empty formula, and more than one means operands that nothing joined.
  if (starts.size() != 1) return give_up();
  // Tested first so that a body under 20 bytes does not wrap. A body of 100 with T at 30 gives the
  // larger of 80 and 60, so 80.
  const std::uint64_t floor = body_length > 20 ? body_length - 20 : 0;
  return {std::max(floor, sat_mul(2, T)), C, true};
}

// Built from the published list of built-in functions: a function of fixed arity takes that
// many operands; one of varying arity (up to 30) the count no formula reaches, 256 less its
// fewest, at most 255; a number the list leaves out, 255.
const std::array<std::uint8_t, 485> kFunctionArguments = {
    255, 3, 1, 1, 255, 255, 255, 255, 1, 1, 0, 254, 255, 2, 3, 1, 1, 1, 1, 0,  // 0
    1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 2, 3, 1, 1, 0, 0, 255, 255, 1, 2,  // 20
    3, 3, 3, 3, 3, 3, 255, 3, 2, 4, 4, 4, 4, 255, 255, 255, 5, 5, 5, 5,  // 40
    6, 3, 2, 0, 3, 3, 3, 1, 1, 1, 2, 1, 1, 1, 0, 1, 1, 1, 5, 255,  // 60
    255, 255, 3, 1, 255, 255, 1, 255, 255, 255, 255, 255, 4, 255, 255, 255, 255, 2, 1, 1,  // 80
    254, 4, 4, 255, 255, 1, 255, 255, 255, 2, 255, 1, 1, 1, 1, 2, 2, 2, 1, 4,  // 100
    4, 1, 255, 255, 3, 2, 1, 1, 1, 1, 1, 1, 255, 255, 255, 255, 255, 255, 255, 255,  // 120
    1, 1, 3, 4, 5, 255, 255, 255, 2, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 140
    255, 255, 1, 1, 1, 2, 255, 6, 6, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 160
    255, 255, 255, 255, 1, 255, 255, 255, 255, 3, 1, 255, 255, 255, 255, 3, 3, 2, 1, 3,  // 180
    255, 255, 255, 255, 2, 3, 3, 4, 2, 2, 3, 1, 2, 2, 1, 1, 3, 255, 255, 5,  // 200
    3, 0, 7, 255, 255, 255, 255, 255, 255, 1, 1, 1, 1, 1, 1, 3, 255, 255, 255, 255,  // 220
    255, 255, 255, 255, 1, 255, 255, 5, 255, 255, 255, 255, 2, 255, 255, 255, 255, 255, 255, 255,  // 240
    255, 1, 255, 255, 255, 255, 255, 255, 255, 255, 5, 1, 5, 4, 2, 2, 2, 3, 3, 1,  // 260
    3, 3, 3, 1, 1, 2, 4, 3, 2, 4, 3, 3, 3, 4, 1, 3, 1, 3, 1, 2,  // 280
    3, 3, 4, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 4, 4, 255, 255,  // 300
    255, 255, 255, 255, 3, 2, 2, 2, 2, 3, 255, 2, 2, 255, 255, 255, 255, 2, 255, 255,  // 320
    255, 255, 1, 1, 254, 3, 2, 1, 255, 255, 4, 3, 1, 2, 2, 255, 255, 255, 2, 2,  // 340
    1, 255, 255, 255, 255, 255, 255, 255, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5,  // 360
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 380
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 400
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 420
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 440
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 460
    255, 255, 255, 255, 255,  // 480
};

}  // namespace parimonde::ingest::biff
