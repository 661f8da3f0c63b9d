// The attributes of a start tag, read from the tag's bytes after the element name (the
// body of a start or empty-element event). Every attribute is a name, "=" and a value in
// matching quotes, with white space allowed around the "="; a name written a second time
// is reported. A malformed piece is reported and passed over, and reading goes on after it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace parimonde::ingest {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // as stored: references are not resolved
  bool malformed = false;  // a piece that is no attribute, or a repeated name
};

// Views into `region`, which must outlive the reader. Not copyable.
class XmlAttributes {
 public:
  explicit XmlAttributes(std::string_view region) : region_(region) {}
  XmlAttributes(const XmlAttributes&) = delete;
  XmlAttributes& operator=(const XmlAttributes&) = delete;

  // The next attribute or malformed piece; nothing at the end.
  std::optional<XmlAttribute> next();

 private:
  bool repeated(std::string_view name);

  std::string_view region_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> seen_;
  std::unordered_set<std::string_view> many_;  // used once seen_ grows long
};

}  // namespace parimonde::ingest
