// How much of a drawn text a reading got right, for the recogniser's benchmark and for the
// check of its 8-bit ranges.
#pragma once

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace parimonde::bench {

inline std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The share of the drawn words read back in order (longest common subsequence).
inline double word_share(const std::string& read, const std::string& drawn) {
  const auto a = words(read), b = words(drawn);
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1 : std::max(d[i - 1][j], d[i][j - 1]);
  return b.empty() ? 0 : static_cast<double>(d[a.size()][b.size()]) / static_cast<double>(b.size());
}

// The drawn text's characters read right: one less the edit distance between what was read
// and what was drawn over the drawn length, each run of white space counted as one space.
inline double character_share(const std::string& read, const std::string& drawn) {
  const auto squeeze = [](const std::string& text) {
    std::string out;
    for (const std::string& w : words(text)) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  const std::string a = squeeze(read), b = squeeze(drawn);
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(row, next);
  }
  if (b.empty()) return 0;
  return std::max(0.0, 1.0 - static_cast<double>(row[b.size()]) / static_cast<double>(b.size()));
}

}  // namespace parimonde::bench
