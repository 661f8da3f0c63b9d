/*
 * Turns recorded judgements and their parts into compact JSON and back, and converts between
 * owning records and views of them. Reading goes from text through the JSON reader to a per-type
 * read function, which passes the first refusal up unchanged. Outcome text takes a shortcut that
 * matches the exact written form and falls back to the full reader on any mismatch. Borrowed
 * values own no text, so whatever they were taken from must outlive them.
 */
#include "kernel/event.hpp"

namespace parimonde::kernel {

namespace json = support::json;

namespace {

// Indexed by Outcome::Kind in both directions, so the order must follow the enumerators: Preferred
// is 0, Tie 1, Skip 2.
constexpr std::array<std::string_view, 3> kOutcomeTokens = {"preferred", "tie", "skip"};

}  // namespace

// The enumerator's value is the position in kSourceTokens, so AI_ACCEPTED, value 3, gives the
// fourth token. Reordering either list alone would change what stored text means.
std::string_view token(Source s) { return kSourceTokens[static_cast<std::size_t>(s)]; }

json::Result<Source> read_source(const json::Value& v) {
  auto k = json::as_token(v, kSourceTokens);
  if (!k) return std::unexpected(std::move(k.error()));
  return static_cast<Source>(*k);
}

json::Result<Source> parse_source(std::string_view text) {
  for (std::size_t k = 0; k < kSourceTokens.size(); ++k)
    if (kSourceTokens[k] == text) return static_cast<Source>(k);
  return std::unexpected(json::unknown_variant(text, kSourceTokens));
}

std::string_view token(Outcome::Kind k) { return kOutcomeTokens[static_cast<std::size_t>(k)]; }

// as_written matches this output byte for byte. A change of key order or spacing here must be made
// there too, or each outcome takes the slower JSON path.
void Outcome::write(json::Writer& w) const {
  w.begin_object().key("kind").string(token(kind_));
  if (kind_ == Kind::Preferred) w.key("candidate").string(candidate_.text());
  w.end_object();
}

std::string Outcome::to_json() const {
  json::Writer w;
  write(w);
  return w.take();
}

json::Result<Outcome> Outcome::read(const json::Value& v) {
  auto fields = json::Fields::of(v, "internally tagged enum Outcome");
  if (!fields) return std::unexpected(std::move(fields.error()));
  // The tag first, wherever it stands; the other entries wait until it is known.
  auto tag = fields->require("kind");
  if (!tag) return std::unexpected(std::move(tag.error()));
  auto kind = json::as_token(**tag, kOutcomeTokens);
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (static_cast<Kind>(*kind)) {
    case Kind::Preferred: {
      // Required for this kind only: {"kind":"tie","candidate":"x"} reads as a plain tie.
      auto candidate = fields->require("candidate");
      if (!candidate) return std::unexpected(std::move(candidate.error()));
      auto id = CandidateId::read(**candidate);
      if (!id) return std::unexpected(std::move(id.error()));
      return preferred(std::move(*id));
    }
    case Kind::Tie:
      return tie();
    case Kind::Skip:
      return skip();
  }
  return skip();
}

namespace {

// The outcome exactly as `write` gives it for an id of printable ASCII other than quote
// and backslash, which it writes and reads back unchanged, its candidate a view into
// `text`; none for any other text. A history is read whole at every view, so the common
// form skips the JSON reader.
std::optional<BorrowedOutcome> as_written(std::string_view text) {
  if (text == R"({"kind":"tie"})") return BorrowedOutcome(Outcome::Kind::Tie, {});
  if (text == R"({"kind":"skip"})") return BorrowedOutcome(Outcome::Kind::Skip, {});
  constexpr std::string_view kHead = R"({"kind":"preferred","candidate":")";
  constexpr std::string_view kTail = R"("})";
  // The size test stops head and tail from sharing a quote. The head is 33 characters and the tail
  // 2; the head followed by a lone brace is 34 long and passes both other tests, yet the length
  // computed below would wrap around and take the brace as the id.
  if (!text.starts_with(kHead) || !text.ends_with(kTail) ||
      text.size() < kHead.size() + kTail.size())
    return std::nullopt;
  const std::string_view id = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
  // Bytes from 0x80 up are turned away whether char is signed, where they fall below 0x20, or
  // unsigned, where they exceed 0x7e.
  for (const char c : id)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
  return BorrowedOutcome(Outcome::Kind::Preferred, id);
}

json::Result<Outcome> read_whole(std::string_view text) {
  return json::read_text(text, [](const json::Value& v) { return Outcome::read(v); });
}

}  // namespace

json::Result<Outcome> Outcome::parse(std::string_view text) {
  if (auto written = as_written(text)) return written->owned();
  return read_whole(text);
}

// `decoded` is assigned only on the slow path; after a match or a refusal it keeps its earlier
// content.
json::Result<BorrowedOutcome> Outcome::parse_borrowed(std::string_view text,
                                                      std::optional<Outcome>& decoded) {
  if (auto written = as_written(text)) return *written;
  auto read = read_whole(text);
  if (!read) return std::unexpected(std::move(read.error()));
  // Moved out before the view is taken, because a view into the local result would dangle on
  // return.
  decoded = std::move(*read);
  return decoded->borrowed();
}

BorrowedOutcome Outcome::borrowed() const { return BorrowedOutcome(kind_, candidate_.view()); }

Outcome BorrowedOutcome::owned() const {
  switch (kind_) {
    case Outcome::Kind::Preferred:
      return Outcome::preferred(CandidateId(candidate_));
    case Outcome::Kind::Tie:
      return Outcome::tie();
    case Outcome::Kind::Skip:
      break;
  }
  return Outcome::skip();
}

// Copies the texts and the attribution, so the result no longer depends on the borrowed storage.
// An absent context stays distinct from an empty one.
PreferenceEvent BorrowedEvent::owned() const {
  PreferenceEvent e;
  e.id = EventId(id);
  e.left = CandidateId(left);
  e.right = CandidateId(right);
  e.outcome = outcome.owned();
  e.source = source;
  if (context) e.context = ContextId(*context);
  e.blind = blind;
  if (attribution) e.attribution = *attribution;
  return e;
}

BorrowedEvent borrowed(const PreferenceEvent& event) {
  // Filled by position, so the order must follow BorrowedEvent's fields; swapping left and right
  // would still compile.
  return {event.id.view(),
          event.left.view(),
          event.right.view(),
          event.outcome.borrowed(),
          event.source,
          event.context ? std::optional<std::string_view>(event.context->view()) : std::nullopt,
          event.blind,
          event.attribution ? &*event.attribution : nullptr};
}

void Attribution::write(json::Writer& w) const {
  w.begin_object();
  w.key("judge").string(judge);
  w.key("criterion_version").number(static_cast<std::uint64_t>(criterion_version));
  w.key("slice").begin_array();
  // An empty list is written as [], not left out.
  for (const std::string& s : slice) w.string(s);
  w.end_array();
  w.end_object();
}

std::string Attribution::to_json() const {
  json::Writer w;
  write(w);
  return w.take();
}

json::Result<Attribution> Attribution::read(const json::Value& v) {
  auto fields = json::Fields::of(v, "struct Attribution");
  if (!fields) return std::unexpected(std::move(fields.error()));
  Attribution out;
  // Flags rather than the values themselves, since an empty judge or version 0 may have been given
  // explicitly.
  bool have_judge = false;
  bool have_version = false;
  // Members in document order, so a bad value is reported where it stands; missing
  // required keys are named afterwards in declaration order.
  for (const auto& [key, value] : v.items()) {
    if (key == "judge") {
      auto s = json::as_string(value);
      if (!s) return std::unexpected(std::move(s.error()));
      out.judge = std::move(*s);
      have_judge = true;
    } else if (key == "criterion_version") {
      auto n = json::as_u32(value);
      if (!n) return std::unexpected(std::move(n.error()));
      out.criterion_version = *n;
      have_version = true;
    } else if (key == "slice") {
      auto list = json::as_string_list(value);
      if (!list) return std::unexpected(std::move(list.error()));
      out.slice = std::move(*list);
    }
  }
  if (!have_judge) return std::unexpected(json::missing_field("judge", &v));
  if (!have_version) return std::unexpected(json::missing_field("criterion_version", &v));
  return out;
}

json::Result<Attribution> Attribution::parse(std::string_view text) {
  return json::read_text(text, [](const json::Value& v) { return Attribution::read(v); });
}

json::Result<std::optional<Attribution>> read_judged_by(const json::Value* v) {
  // The pointer is tested first, as a missing member has no value to ask. A malformed attribution
  // is refused, never taken for the owner.
  if (v == nullptr || v->is_null()) return std::optional<Attribution>();
  auto a = Attribution::read(*v);
  if (!a) return std::unexpected(std::move(a.error()));
  return std::optional<Attribution>(std::move(*a));
}

// Writes the value only; the caller writes the key first.
void write_judged_by(json::Writer& w, const std::optional<Attribution>& a) {
  if (a) {
    a->write(w);
  } else {
    w.null();
  }
}

}  // namespace parimonde::kernel
