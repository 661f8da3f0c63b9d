/*
 * Walks the region once with pos_, cutting out one name and quoted value per call. Each malformed
 * piece also moves pos_ forward, so a loop over next() ends.
 */
#include "ingest/xml_attributes.hpp"

namespace parimonde::ingest {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Up to this many names are compared one by one; the next one copies them all into many_, which
// alone answers from then on.
constexpr std::size_t kShortList = 16;

}  // namespace

bool XmlAttributes::repeated(std::string_view name) {
  if (!many_.empty()) return !many_.insert(name).second;
  for (auto seen : seen_) {
    if (seen == name) return true;
  }
  seen_.push_back(name);
  if (seen_.size() > kShortList) many_.insert(seen_.begin(), seen_.end());
  return false;
}

std::optional<XmlAttribute> XmlAttributes::next() {
  const std::size_t n = region_.size();
  auto skip_blanks = [&] {
    while (pos_ < n && blank(region_[pos_])) ++pos_;
  };
  const XmlAttribute bad{{}, {}, true};
  skip_blanks();
  if (pos_ >= n) return std::nullopt;
  const std::size_t start = pos_;
  while (pos_ < n && !blank(region_[pos_]) && region_[pos_] != '=') ++pos_;
  const std::string_view name = region_.substr(start, pos_ - start);
  skip_blanks();
  // pos_ stays on the next piece: in `a b="1"` the word a is reported as malformed and b is still
  // read normally.
  if (pos_ >= n || region_[pos_] != '=') return bad;  // a bare word
  ++pos_;
  skip_blanks();
  if (pos_ >= n) return bad;
  const char quote = region_[pos_];
  // An unquoted value is passed over up to the next blank, so `a=1 b="2"` still yields b.
  if (quote != '"' && quote != '\'') {
    while (pos_ < n && !blank(region_[pos_])) ++pos_;
    return bad;
  }
  const std::size_t close = region_.find(quote, pos_ + 1);
  if (close == std::string_view::npos) {
    pos_ = n;
    return bad;
  }
  const std::string_view value = region_.substr(pos_ + 1, close - pos_ - 1);
  pos_ = close + 1;
  // Checked after pos_ has moved past the value, so reading resumes behind a repeated or nameless
  // attribute.
  if (name.empty() || repeated(name)) return bad;
  return XmlAttribute{name, value, false};
}

}  // namespace parimonde::ingest
