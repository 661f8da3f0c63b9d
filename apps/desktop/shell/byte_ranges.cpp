#include "apps/desktop/shell/byte_ranges.hpp"

#include <charconv>
#include <optional>

namespace parimonde::desktop::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only: no sign, no blank, no empty text.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

struct Spec {
  std::optional<std::uint64_t> first;  // none for a suffix range
  std::optional<std::uint64_t> last;   // none for an open end; the suffix length otherwise
};

std::optional<Spec> spec(std::string_view s) {
  s = trim(s);
  auto dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = s.substr(0, dash), b = s.substr(dash + 1);
  Spec out;
  if (a.empty()) {
    out.last = number(b);
    if (!out.last) return std::nullopt;
    return out;
  }
  out.first = number(a);
  if (!out.first) return std::nullopt;
  if (!b.empty()) {
    out.last = number(b);
    if (!out.last || *out.last < *out.first) return std::nullopt;
  }
  return out;
}

}  // namespace

RangeAnswer read_range_header(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return {};
  header.remove_prefix(kUnit.size());

  std::vector<Spec> specs;
  while (true) {
    auto comma = header.find(',');
    std::string_view part = header.substr(0, comma);
    if (!trim(part).empty()) {  // empty list elements are allowed and skipped
      auto s = spec(part);
      if (!s) return {};
      specs.push_back(*s);
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (specs.empty()) return {};

  RangeAnswer out{RangeAnswer::Kind::Partial, {}};
  for (const Spec& s : specs) {
    if (!s.first) {  // the last N bytes
      if (*s.last == 0 || size == 0) continue;
      std::uint64_t n = *s.last < size ? *s.last : size;
      out.ranges.push_back({size - n, size - 1});
      continue;
    }
    if (*s.first >= size) continue;
    std::uint64_t last = s.last && *s.last < size ? *s.last : size - 1;
    out.ranges.push_back({*s.first, last});
  }
  // Ranges that together ask for far more than the file holds only multiply the answer (and
  // their sum could wrap the length announced for it).
  std::uint64_t total = 0;
  const std::uint64_t most = size * kRangeExcess;  // a file's size fits 63 bits
  for (const ByteRange& r : out.ranges) {
    if (r.length() > most - total) {
      out.ranges.clear();
      break;
    }
    total += r.length();
  }
  if (out.ranges.empty()) out.kind = RangeAnswer::Kind::Unsatisfiable;
  return out;
}

}  // namespace parimonde::desktop::shell
