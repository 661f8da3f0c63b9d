// Step 21: Japanese yen amounts restated in hundredths.
//
// Files of earlier formats held JPY money in whole yen while every other currency was in
// hundredths. The step rewrites only the digits of each JPY "minor_units" inside the JSON
// texts that can hold money, so every other byte of the text (key order, spacing, other
// values) stays as it was. To do that it scans the text into a tree of byte spans rather
// than parsing it into values and writing it out again.
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "store/schema.hpp"

namespace parimonde::store::schema {

namespace {

// A value of the scanned text with its byte span [start, end).
struct Node {
  enum class Kind { Object, Array, Scalar };
  Kind kind = Kind::Scalar;
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::pair<Node, Node>> members;  // objects: key (a string scalar), value
  std::vector<Node> elements;                  // arrays
};

// Deeper texts are not valid for the JSON reader either; the limit keeps the recursion
// below bounded.
constexpr int kMaxDepth = 128;

class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  std::optional<Node> value(std::size_t& pos, int depth = 0) {
    if (depth >= kMaxDepth) return std::nullopt;
    skip_space(pos);
    if (pos >= text_.size()) return std::nullopt;
    switch (text_[pos]) {
      case '"':
        return string(pos);
      case '[':
        return array(pos, depth);
      case '{':
        return object(pos, depth);
      default:
        return bare(pos);
    }
  }

 private:
  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  }
  void skip_space(std::size_t& pos) const {
    while (pos < text_.size() && is_space(text_[pos])) ++pos;
  }
  bool take(std::size_t& pos, char c) {
    skip_space(pos);
    if (pos < text_.size() && text_[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }

  std::optional<Node> string(std::size_t& pos) {
    Node n{Node::Kind::Scalar, pos, pos, {}, {}};
    std::size_t i = pos + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    if (i >= text_.size()) return std::nullopt;
    pos = i + 1;
    n.end = pos;
    return n;
  }

  std::optional<Node> bare(std::size_t& pos) {
    Node n{Node::Kind::Scalar, pos, pos, {}, {}};
    while (pos < text_.size() && !is_space(text_[pos]) && text_[pos] != ',' && text_[pos] != '}' &&
           text_[pos] != ']')
      ++pos;
    if (pos == n.start) return std::nullopt;
    n.end = pos;
    return n;
  }

  std::optional<Node> array(std::size_t& pos, int depth) {
    Node n{Node::Kind::Array, pos, pos, {}, {}};
    ++pos;
    if (take(pos, ']')) {
      n.end = pos;
      return n;
    }
    for (;;) {
      auto element = value(pos, depth + 1);
      if (!element) return std::nullopt;
      n.elements.push_back(std::move(*element));
      if (take(pos, ',')) continue;
      if (take(pos, ']')) break;
      return std::nullopt;
    }
    n.end = pos;
    return n;
  }

  std::optional<Node> object(std::size_t& pos, int depth) {
    Node n{Node::Kind::Object, pos, pos, {}, {}};
    ++pos;
    if (take(pos, '}')) {
      n.end = pos;
      return n;
    }
    for (;;) {
      skip_space(pos);
      if (pos >= text_.size() || text_[pos] != '"') return std::nullopt;
      auto key = string(pos);
      if (!key || !take(pos, ':')) return std::nullopt;
      auto member = value(pos, depth + 1);
      if (!member) return std::nullopt;
      n.members.emplace_back(std::move(*key), std::move(*member));
      if (take(pos, ',')) continue;
      if (take(pos, '}')) break;
      return std::nullopt;
    }
    n.end = pos;
    return n;
  }

  std::string_view text_;
};

class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) {}

  void value(const Node& n, std::vector<Replacement>& out) const {
    if (n.kind == Node::Kind::Array) {
      for (const auto& e : n.elements) value(e, out);
      return;
    }
    if (n.kind != Node::Kind::Object) return;
    if (is_yen(n)) {
      restate(member(*member(n, "value"), "minor_units"), out);
      return;
    }
    for (const auto& [key, v] : n.members) value(v, out);
  }

 private:
  std::string_view span(const Node& n) const { return text_.substr(n.start, n.end - n.start); }

  // The node read as a JSON string, or none.
  std::optional<std::string> string_of(const Node& n) const {
    if (n.kind != Node::Kind::Scalar) return std::nullopt;
    const auto s = span(n);
    auto v = nlohmann::json::parse(s.begin(), s.end(), nullptr, false);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
  }

  // The first member under `key`; a key that cannot be read is passed over.
  const Node* member(const Node& object, std::string_view key) const {
    for (const auto& [k, v] : object.members)
      if (auto name = string_of(k); name && *name == key) return &v;
    return nullptr;
  }

  bool is_scalar_string(const Node* n, std::string_view wanted) const {
    if (n == nullptr) return false;
    auto s = string_of(*n);
    return s && *s == wanted;
  }

  bool is_yen(const Node& n) const {
    if (!is_scalar_string(member(n, "type"), "currency")) return false;
    const Node* value = member(n, "value");
    return value && value->kind == Node::Kind::Object &&
           is_scalar_string(member(*value, "code"), "JPY");
  }

  void restate(const Node* minor, std::vector<Replacement>& out) const {
    if (minor == nullptr || minor->kind != Node::Kind::Scalar) return;
    const auto s = span(*minor);
    std::int64_t units = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), units);
    if (ec != std::errc() || end != s.data() + s.size()) return;
    std::int64_t product = 0;
    if (__builtin_mul_overflow(units, std::int64_t{100}, &product)) return;
    out.push_back({minor->start, minor->end, std::to_string(product)});
  }

  std::string_view text_;
};

sqlite::Result<void> pass(sqlite::Connection& conn, std::string_view table, std::string_view column,
                          std::string_view key) {
  // Table, column and key names are this file's own constants, never outside input.
  const std::string select = "SELECT " + std::string(key) + ", " + std::string(column) + " FROM " +
                             std::string(table) + " WHERE " + std::string(column) + " LIKE '%JPY%'";
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto stmt = conn.prepare(select);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      auto id = stmt->int64(0);
      if (!id) return std::unexpected(std::move(id.error()));
      auto text = stmt->text(1);
      if (!text) return std::unexpected(std::move(text.error()));
      rows.emplace_back(*id, std::move(*text));
    }
  }
  const std::string update = "UPDATE " + std::string(table) + " SET " + std::string(column) +
                             " = ?1 WHERE " + std::string(key) + " = ?2";
  for (const auto& [id, text] : rows) {
    auto replacements = yen_amounts(text);
    if (replacements.empty()) continue;
    auto done = conn.execute(update, apply_replacements(text, std::move(replacements)), id);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return {};
}

}  // namespace

std::vector<Replacement> yen_amounts(std::string_view json_text) {
  if (!nlohmann::json::accept(json_text.begin(), json_text.end())) return {};
  std::size_t pos = 0;
  auto root = Scan(json_text).value(pos);
  if (!root) return {};
  std::vector<Replacement> out;
  Walk(json_text).value(*root, out);
  return out;
}

std::string apply_replacements(std::string_view text, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
  std::string out(text);
  for (const auto& r : replacements) out.replace(r.start, r.end - r.start, r.digits);
  return out;
}

sqlite::Result<void> yen_in_hundredths(sqlite::Connection& conn) {
  struct Pass {
    std::string_view table, column, key;
  };
  static constexpr Pass kPasses[] = {
      {"attribute_values", "value_json", "rowid"},
      {"attribute_values", "override_json", "rowid"},
      {"command_log", "command_json", "seq"},
      {"command_log", "inverse_json", "seq"},
  };
  for (const auto& p : kPasses)
    if (auto ok = pass(conn, p.table, p.column, p.key); !ok) return ok;
  return {};
}

}  // namespace parimonde::store::schema
