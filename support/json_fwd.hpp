// The names of the strict JSON layer without the JSON library itself: the value type
// (declared only), the reading error, the result, the writer (declared only) and the
// string extractor. A header that only names these (an identifier's JSON form) includes
// this; one that builds or walks values includes support/json.hpp.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/code.hpp"
#include "support/result.hpp"

namespace parimonde::support::json {

using Value = nlohmann::ordered_json;

struct Error {
  std::string message;     // the reader's description, e.g. "missing field `kind`"
  std::uint64_t line = 0;  // 0 when the fault has no position in a text
  std::uint64_t column = 0;
  const Value* at = nullptr;  // node where a data fault was noticed (resolved by read_text)

  // "{message} at line {line} column {column}", or the message alone when line is 0.
  std::string describe() const;
  bool operator==(const Error& other) const {
    return message == other.message && line == other.line && column == other.column;
  }
};

// A text or value that does not read is the sender's.
inline Code code_of(const Error&) { return Code::InvalidArgument; }

template <class T>
using Result = support::Result<T, Error>;

class Writer;  // support/json_write.hpp

// The text of a JSON string; anything else is refused with invalid_type(v, "a string").
Result<std::string> as_string(const Value& v);

}  // namespace parimonde::support::json
