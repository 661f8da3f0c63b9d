// The two unions as wholes: the kinds' field tables, the tag, and the object and array
// forms.
#include "comparators/serve.hpp"

#include "comparators/fields.hpp"

namespace parimonde::comparators::serve {

namespace detail {

// Each table pairs a JSON key with the member that holds its value. The reader and the writer both
// walk it, so a renamed key or a reordered entry changes what goes over the wire; keep the entries
// in the struct's declaration order.
template <>
inline constexpr auto fields_of<Ask::Join> =
    std::tuple{field("decision", &Ask::Join::decision), field("judge", &Ask::Join::judge),
               field("code", &Ask::Join::code), field("instance", &Ask::Join::instance)};
template <>
inline constexpr auto fields_of<Ask::TheQuestion> =
    std::tuple{field("decision", &Ask::TheQuestion::decision)};
template <>
inline constexpr auto fields_of<Ask::Next> =
    std::tuple{field("decision", &Ask::Next::decision), field("judge", &Ask::Next::judge),
               field("slice", &Ask::Next::slice)};
template <>
inline constexpr auto fields_of<Ask::Evidence> = std::tuple{
    field("lease", &Ask::Evidence::lease), field("candidate", &Ask::Evidence::candidate)};
template <>
inline constexpr auto fields_of<Ask::Blob> =
    std::tuple{field("lease", &Ask::Blob::lease), field("hash", &Ask::Blob::hash)};
template <>
inline constexpr auto fields_of<Ask::Pieces> =
    std::tuple{field("lease", &Ask::Pieces::lease), field("hash", &Ask::Pieces::hash)};
// In array form a field's place in this table is its place after the tag: ["piece", lease, hash,
// at, length] puts "lease" at 1 and "length" at 4.
template <>
inline constexpr auto fields_of<Ask::Piece> =
    std::tuple{field("lease", &Ask::Piece::lease), field("hash", &Ask::Piece::hash),
               field("at", &Ask::Piece::at), field("length", &Ask::Piece::length)};
template <>
inline constexpr auto fields_of<Ask::Judge> = std::tuple{
    field("decision", &Ask::Judge::decision), field("judgement", &Ask::Judge::judgement)};
template <>
inline constexpr auto fields_of<Ask::GiveUp> =
    std::tuple{field("decision", &Ask::GiveUp::decision), field("lease", &Ask::GiveUp::lease)};
template <>
inline constexpr auto fields_of<Ask::Standing> =
    std::tuple{field("decision", &Ask::Standing::decision)};
template <>
inline constexpr auto fields_of<Ask::Listing> = std::tuple{
    field("decision", &Ask::Listing::decision), field("manifest", &Ask::Listing::manifest)};
template <>
inline constexpr auto fields_of<Ask::Hashing> = std::tuple{
    field("decision", &Ask::Hashing::decision), field("machine", &Ask::Hashing::machine)};
template <>
inline constexpr auto fields_of<Ask::Surveyed> = std::tuple{
    field("decision", &Ask::Surveyed::decision), field("manifest", &Ask::Surveyed::manifest)};
template <>
inline constexpr auto fields_of<Ask::WhoHas> =
    std::tuple{field("decision", &Ask::WhoHas::decision), field("hash", &Ask::WhoHas::hash)};
template <>
inline constexpr auto fields_of<Ask::Peer> =
    std::tuple{field("decision", &Ask::Peer::decision), field("hash", &Ask::Peer::hash)};
// The last three fields are optional, so ["annotations", "d"] is a complete ask. Optional fields
// have to stay behind the required one for that short form to work.
template <>
inline constexpr auto fields_of<Ask::Annotations> =
    std::tuple{field("decision", &Ask::Annotations::decision),
               field("candidate", &Ask::Annotations::candidate),
               field("left", &Ask::Annotations::left), field("right", &Ask::Annotations::right)};

template <>
inline constexpr auto fields_of<Reply::Joined> =
    std::tuple{field("token", &Reply::Joined::token), field("senses", &Reply::Joined::senses),
               field("criterion", &Reply::Joined::criterion),
               field("criterion_version", &Reply::Joined::criterion_version)};
template <>
inline constexpr auto fields_of<Reply::Question> =
    std::tuple{field("criterion", &Reply::Question::criterion),
               field("criterion_version", &Reply::Question::criterion_version)};
template <>
inline constexpr auto fields_of<Reply::Comparison> =
    std::tuple{field("lease", &Reply::Comparison::lease)};
template <>
inline constexpr auto fields_of<Reply::Wait> = std::tuple{field("because", &Reply::Wait::because)};
// "holdings" is the one defaulted field here: an answer without the key reads as an empty list,
// while "of", "slice" and "body" stay required.
template <>
inline constexpr auto fields_of<Reply::Evidence> = std::tuple{
    field("of", &Reply::Evidence::of), field("slice", &Reply::Evidence::slice),
    field("body", &Reply::Evidence::body), defaulted("holdings", &Reply::Evidence::holdings)};
template <>
inline constexpr auto fields_of<Reply::Blob> =
    std::tuple{field("hash", &Reply::Blob::hash), field("base64", &Reply::Blob::base64)};
template <>
inline constexpr auto fields_of<Reply::Pieces> =
    std::tuple{field("chunked", &Reply::Pieces::chunked)};
template <>
inline constexpr auto fields_of<Reply::Piece> =
    std::tuple{field("hash", &Reply::Piece::hash), field("at", &Reply::Piece::at),
               field("base64", &Reply::Piece::base64)};
template <>
inline constexpr auto fields_of<Reply::Recorded> =
    std::tuple{field("crosscheck", &Reply::Recorded::crosscheck)};
template <>
inline constexpr auto fields_of<Reply::Standing> = std::tuple{
    field("settled", &Reply::Standing::settled), field("unknown", &Reply::Standing::unknown),
    field("conflicts", &Reply::Standing::conflicts), field("goal_met", &Reply::Standing::goal_met)};
template <>
inline constexpr auto fields_of<Reply::Hashing> =
    std::tuple{field("sizes", &Reply::Hashing::sizes)};
template <>
inline constexpr auto fields_of<Reply::Gathered> =
    std::tuple{field("collapsed", &Reply::Gathered::collapsed)};
template <>
inline constexpr auto fields_of<Reply::Held> =
    std::tuple{field("hash", &Reply::Held::hash), field("machines", &Reply::Held::machines)};
template <>
inline constexpr auto fields_of<Reply::Annotations> =
    std::tuple{field("of", &Reply::Annotations::of), field("items", &Reply::Annotations::items)};
template <>
inline constexpr auto fields_of<Reply::Refused> =
    std::tuple{field("because", &Reply::Refused::because)};

// What tells the two unions apart: the tag key, the kind names and the record names.
struct AskUnion {
  using Kind = Ask::Kind;
  static constexpr std::string_view tag = "ask";
  static constexpr std::string_view expecting = "internally tagged enum Ask";
  static constexpr std::array<std::string_view, 16> names{
      "join",     "the_question", "next",    "evidence",   "blob",    "pieces",
      "piece",    "judge",        "give_up", "standing",   "listing", "hashing",
      "surveyed", "who_has",      "peer",    "annotations"};
  // Joined with an entry of `records` to name the kind in a refusal of the array form, e.g.
  // "struct variant Ask::Join".
  static constexpr std::string_view prefix = "Ask::";
  static constexpr std::array<std::string_view, 16> records{
      "Join",   "TheQuestion", "Next",    "Evidence", "Blob",     "Pieces", "Piece", "Judge",
      "GiveUp", "Standing",    "Listing", "Hashing",  "Surveyed", "WhoHas", "Peer",  "Annotations"};
};

// Offers the same static members as AskUnion, which is all the templates below need to serve both
// unions.
struct ReplyUnion {
  using Kind = Reply::Kind;
  static constexpr std::string_view tag = "reply";
  static constexpr std::string_view expecting = "internally tagged enum Reply";
  static constexpr std::array<std::string_view, 15> names{
      "joined",  "question", "comparison", "wait",        "evidence",
      "blob",    "pieces",   "piece",      "recorded",    "standing",
      "hashing", "gathered", "held",       "annotations", "refused"};
  static constexpr std::string_view prefix = "Reply::";
  // Same order as `names` and Reply::Kind; debug() also takes its record name from here.
  static constexpr std::array<std::string_view, 15> records{
      "Joined",  "Question", "Comparison", "Wait",        "Evidence",
      "Blob",    "Pieces",   "Piece",      "Recorded",    "Standing",
      "Hashing", "Gathered", "Held",       "Annotations", "Refused"};
};

template <class U>
json::Result<typename U::Kind> read_kind(std::size_t index, json::Value& v, bool array) {
  // Starts as an error so that an index matching no alternative could not pass for a successfully
  // read first kind.
  json::Result<typename U::Kind> out = std::unexpected(json::Error{});
  each_index(
      [&](auto I) {
        if (I != index) return;
        std::variant_alternative_t<I, typename U::Kind> kind{};
        // The 1 skips the tag: for ["recorded", true] the first field is read from position 1. The
        // object form needs no such offset, since its fields are found by key.
        auto r = array ? read_array(v, 1, kind,
                                    fmt::format("struct variant {}{}", U::prefix, U::records[I]))
                       : read_object(v, kind);
        if (r)
          out = typename U::Kind(std::in_place_index<I>, std::move(kind));
        else
          out = std::unexpected(std::move(r.error()));
      },
      std::make_index_sequence<std::variant_size_v<typename U::Kind>>{});
  return out;
}

// Finds the tag before any field is read, because it may stand anywhere in an object and decides
// which field table applies.
template <class U>
json::Result<typename U::Kind> read_union(json::Value& v) {
  // Borrowed from inside `v`; it must not be used once read_kind has begun to move strings out of
  // `v`.
  const json::Value* tag = nullptr;
  if (v.is_object()) {
    // Walks the entries instead of looking the key up, since the object may hold the same key more
    // than once and a lookup would show just one of them.
    for (const auto& [key, value] : v.get_ref<const json::Value::object_t&>()) {
      if (key != U::tag) continue;
      // {"ask":"next","ask":"peer"} stops here, with the second value as the node at fault.
      // Repeats of other keys are left to read_kind.
      if (tag) return std::unexpected(json::duplicate_field(U::tag, &value));
      tag = &value;
    }
    if (!tag) return std::unexpected(json::missing_field(U::tag, &v));
  } else if (v.is_array()) {
    // Must come before front(), which is undefined on an empty array.
    if (v.empty()) return std::unexpected(json::missing_field(U::tag, &v));
    tag = &v.front();
  } else {
    return std::unexpected(json::invalid_type(v, U::expecting));
  }
  // A tag that is not one of the names ends the read here, before a single field has been looked
  // at.
  const std::size_t index = TRY(json::as_token(*tag, U::names));
  return read_kind<U>(index, v, v.is_array());
}

// Writes the tag ahead of the fields. A refusal met while writing stays in o.status instead of
// being returned, so the text is complete only when that status holds no error.
template <class U>
void write_union(Out& o, const typename U::Kind& kind) {
  o.w.begin_object().key(U::tag).string(U::names[kind.index()]);
  std::visit([&](const auto& k) { put_fields(o, k); }, kind);
  o.w.end_object();
}

// Parses, reads, then places the error. Repeats are kept by the parser so that read_union still
// sees a second tag and can refuse it.
template <class U>
json::Result<typename U::Kind> union_from_text(std::string_view text) {
  auto doc = json::parse(text, json::Repeats::Kept);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The root is handed over as editable because reading moves strings out of it; the document is
  // local, so nobody sees it emptied.
  auto kind = read_union<U>(doc->editable_root());
  // A read error names only a node, and the document is needed to turn that into a position, so
  // this has to happen while `doc` is alive. Parse errors above are passed on as they come.
  if (!kind) return std::unexpected(doc->locate(std::move(kind.error())));
  return kind;
}

}  // namespace detail

namespace json = support::json;

// Ask

std::string_view Ask::kind_name() const { return detail::AskUnion::names[kind.index()]; }

json::Result<void> Ask::serialize(std::string& out) const {
  detail::Out o;
  detail::write_union<detail::AskUnion>(o, kind);
  // The status is checked before `out` is touched. Writing straight into the caller's string would
  // leave half an ask behind on refusal.
  if (!o.status) return o.status;
  // Appends, so whatever the caller already had in `out` stays in front.
  out += o.w.text();
  return {};
}

json::Result<Ask> Ask::deserialize(std::string_view text) {
  return Ask{TRY(detail::union_from_text<detail::AskUnion>(text))};
}

json::Result<Ask> Ask::read(json::Value& v) {
  return Ask{TRY(detail::read_union<detail::AskUnion>(v))};
}

// Reply

std::string_view Reply::kind_name() const { return detail::ReplyUnion::names[kind.index()]; }

std::string Reply::serialize() const {
  detail::Out o;
  detail::write_union<detail::ReplyUnion>(o, kind);
  return o.w.take();
}

json::Result<Reply> Reply::deserialize(std::string_view text) {
  return Reply{TRY(detail::union_from_text<detail::ReplyUnion>(text))};
}

json::Result<Reply> Reply::read(json::Value& v) {
  return Reply{TRY(detail::read_union<detail::ReplyUnion>(v))};
}

std::string Reply::debug() const {
  std::string out;
  std::visit(
      [&](const auto& k) {
        // The record name and the fields come from the same alternative, so `records` must keep
        // the variant's order or a reply would be quoted under another kind's name.
        detail::show_record(out, detail::ReplyUnion::records[kind.index()], k);
      },
      kind);
  return out;
}

}  // namespace parimonde::comparators::serve
