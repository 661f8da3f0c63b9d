// Writing and reading a command's stored text.
#include <algorithm>
#include <array>

#include "command/codec.hpp"
#include "command/command.hpp"

namespace parimonde::command {

namespace codec {

json::Value canonical(const json::Value& v) {
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : v) out.push_back(canonical(element));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<const std::string*> keys;
  keys.reserve(v.size());
  for (const auto& [key, value] : v.items()) keys.push_back(&key);
  // std::string compares its bytes as unsigned, which is byte order.
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
  json::Value out = json::Value::object();
  for (const std::string* key : keys) out[*key] = canonical(v.at(*key));
  return out;
}

}  // namespace codec

namespace {

namespace json = support::json;

constexpr std::string_view kExpecting = "internally tagged enum Command";

using KindReader = json::Result<Kind> (*)(const json::Value&);

template <class K>
json::Result<Kind> read_kind(const json::Value& object) {
  auto kind = codec::read_fields<K>(object, kExpecting);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return Kind(std::move(*kind));
}

constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<KindReader, kKindCount>{&read_kind<std::variant_alternative_t<I, Kind>>...};
}
(std::make_index_sequence<kKindCount>());

}  // namespace

std::string Command::to_json() const {
  // Sized first: an import's text is large, and a growing buffer would hold it twice.
  return json::sized_text([this](json::Writer& w) {
    w.begin_object();
    w.key("op").string(op());
    std::visit([&w](const auto& kind) { codec::write_fields(w, kind); }, kind_);
    w.end_object();
  });
}

store::Result<Command> Command::from_json(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(store::StoreError(doc.error()));
  const json::Value& root = doc->root();
  // Faults of the object and its "op" are faults of the text: they carry a position.
  if (!root.is_object())
    return std::unexpected(store::StoreError(doc->locate(json::invalid_type(root, kExpecting))));
  const auto op = root.find("op");
  if (op == root.end())
    return std::unexpected(store::StoreError(doc->locate(json::missing_field("op", &root))));
  auto index = json::as_token(*op, kOps);
  if (!index) return std::unexpected(store::StoreError(doc->locate(std::move(index.error()))));
  // Faults of the fields are described without one.
  auto kind = kReaders[*index](root);
  if (!kind) {
    json::Error e = std::move(kind.error());
    e.at = nullptr;
    e.line = e.column = 0;
    return std::unexpected(store::StoreError(e));
  }
  return Command(std::move(*kind));
}

}  // namespace parimonde::command
