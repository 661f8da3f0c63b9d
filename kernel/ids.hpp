// The kernel's identifiers: candidates, events and context snapshots.
//
// Each wraps one UTF-8 text and nothing else; the kernel never checks or mints their
// shape. They compare and sort by the bytes of the text (unsigned, a prefix first), so
// every order by id is the same on every machine, and they hash for lookups only.
// The display form is the text itself; `debug()` gives e.g. CandidateId("cand-1"). Naming
// one pulls in no JSON library, only its declarations (support/json_fwd.hpp).
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "support/json_fwd.hpp"

namespace parimonde::kernel {

// The debug text of an identifier: `type_name`("text") with quotes, backslashes and
// non-printable characters escaped by a backslash.
std::string debug_identifier(std::string_view type_name, std::string_view text);

template <class Tag>
class Identifier {
 public:
  Identifier() = default;
  explicit Identifier(std::string text) : text_(std::move(text)) {}
  explicit Identifier(std::string_view text) : text_(text) {}
  explicit Identifier(const char* text) : text_(text) {}

  const std::string& text() const { return text_; }
  std::string_view view() const { return text_; }

  // std::string compares through char_traits<char>, which orders bytes as unsigned.
  friend bool operator==(const Identifier&, const Identifier&) = default;
  friend std::strong_ordering operator<=>(const Identifier& a, const Identifier& b) {
    const int c = a.text_.compare(b.text_);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }

  std::string debug() const { return debug_identifier(Tag::kName, text_); }

  // The JSON form: a plain string holding the text. (A template, so that naming an
  // identifier needs no JSON writer; it is called with a support::json::Writer.)
  template <class Writer>
  void write(Writer& w) const {
    w.string(text_);
  }
  static support::json::Result<Identifier> read(const support::json::Value& v) {
    auto s = support::json::as_string(v);
    if (!s) return std::unexpected(std::move(s.error()));
    return Identifier(std::move(*s));
  }

 private:
  std::string text_;
};

struct CandidateTag {
  static constexpr std::string_view kName = "CandidateId";
};
struct EventTag {
  static constexpr std::string_view kName = "EventId";
};
struct ContextTag {
  static constexpr std::string_view kName = "ContextId";
};

using CandidateId = Identifier<CandidateTag>;
using EventId = Identifier<EventTag>;
using ContextId = Identifier<ContextTag>;

}  // namespace parimonde::kernel

template <class Tag>
struct std::hash<parimonde::kernel::Identifier<Tag>> {
  std::size_t operator()(const parimonde::kernel::Identifier<Tag>& id) const noexcept {
    return std::hash<std::string_view>{}(id.view());
  }
};

// The display form: the text with nothing around it.
template <class Tag>
struct fmt::formatter<parimonde::kernel::Identifier<Tag>> : fmt::formatter<std::string_view> {
  auto format(const parimonde::kernel::Identifier<Tag>& id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(id.view(), ctx);
  }
};
