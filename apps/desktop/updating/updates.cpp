/*
 * Keeps track of whether a newer release exists and turns that into JSON text for the caller.
 * `open` reads the saved preference but sends nothing; a request goes out when `look` runs, either
 * directly or through `set_check(true)`. `look` turns the reply into a `Release` or an
 * `Unreachable`, and `standing` and `download_link` work from copies of what it stored. Whether a
 * release is offered is not stored: it is worked out from the version numbers at each question.
 * The three locks are taken one after another, never nested.
 */
#include "apps/desktop/updating/updates.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/core.h>

#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/updating/server_text.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::updating {
namespace {

namespace json = support::json;

// Every failure answers true: a file that is missing, not UTF-8, not JSON, not an object, or has
// no boolean under "check". Only a readable false turns checking off.
bool read_preference(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!support::valid_utf8(text)) return true;
  auto doc = json::parse(text);
  if (!doc) return true;
  auto fields = json::Fields::of(doc->root(), "an object");
  if (!fields) return true;
  const json::Value* check = fields->get("check");
  if (check == nullptr) return true;
  auto value = json::as_bool(*check);
  return value ? *value : true;
}

// Arrays compare from the first number on, so 1.10.0 is above 1.9.9 because 10 > 9, where
// comparing text would say the opposite. An equal version is not offered, nor is one that
// `numbers` cannot read.
bool offered(const std::optional<Release>& release) {
  if (!release) return false;
  const auto got = numbers(release->version);
  const auto running = numbers(kRunningVersion);
  return got && running && *got > *running;
}

std::string standing_json(bool checking, const std::optional<std::string>& available,
                          const std::optional<std::string>& notes, bool can_open,
                          const std::optional<std::string>& trouble) {
  json::Writer w;
  w.begin_object();
  w.key("checking").boolean(checking);
  w.key("running").string(kRunningVersion);
  w.key("available").optional(available);
  w.key("notes").optional(notes);
  w.key("can_open").boolean(can_open);
  w.key("trouble").optional(trouble);
  return w.end_object().take();
}

}  // namespace

// The doubled braces are fmt's escape for literal ones, and fmt prints a bool as true or false,
// which is also its JSON spelling.
std::string wanted_bytes(bool check) { return fmt::format("{{\n  \"check\": {}\n}}", check); }

std::optional<std::array<std::uint64_t, 3>> numbers(std::string_view text) {
  std::array<std::uint64_t, 3> out{0, 0, 0};
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // `index == 3` here means a fourth part has begun. An empty part rejects "", "1..2" and "1.";
    // the six-digit cap keeps `n` far from overflow. "1.2" gives {1, 2, 0}.
    if (index == 3 || part.empty() || part.size() > 6) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out[index++] = n;
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::shared_ptr<Updates> Updates::open(std::optional<std::filesystem::path> folder,
                                       std::shared_ptr<Wire> wire) {
  std::optional<std::filesystem::path> path;
  bool check = true;
  if (folder) {
    path = *folder / kUpdatesFile;
    check = read_preference(*path);
  }
  // The constructor is private, so `std::make_shared` could not call it.
  return std::shared_ptr<Updates>(new Updates(std::move(path), std::move(wire), check));
}

Updates::Updates(std::optional<std::filesystem::path> path, std::shared_ptr<Wire> wire, bool check)
    : path_(std::move(path)), wire_(std::move(wire)), preference_(check) {}

bool Updates::wanted() const {
  std::lock_guard lock(preference_lock_);
  return preference_;
}

void Updates::look() {
  if (!wanted()) return;
  // Blocks the calling thread until the wire answers. No lock is held here, so `standing` can
  // still be answered meanwhile.
  auto reply = wire_->get(std::string(kEndpoint), {}, {});
  if (!reply) {
    std::lock_guard lock(trouble_lock_);
    trouble_ = std::move(reply.error());
    return;
  }
  // Records the trouble and leaves `release_` alone, so a release found by an earlier check stays
  // on offer beside the new trouble.
  const auto bad = [&](std::string detail) {
    std::lock_guard lock(trouble_lock_);
    trouble_ = Unreachable::bad_answer(reply->status, std::move(detail));
  };
  // The wire hands over any status it could read, so redirects and error statuses are sorted out
  // here.
  if (reply->status < 200 || reply->status > 299) return bad(first_line(reply->body));
  auto doc = json::parse(reply->body);
  if (!doc) return bad(doc.error().describe());
  auto fields = json::Fields::of(doc->root(), "an object");
  if (!fields) return bad("no version in the reply");
  const json::Value* version_value = fields->get("version");
  if (version_value == nullptr) return bad("no version in the reply");
  auto version = json::as_string(*version_value);
  // The 32-byte limit applies to the text before trimming, so surrounding spaces count towards it.
  if (!version || version->size() > 32 || trimmed(*version).empty())
    return bad("no version in the reply");

  Release release{trimmed(*version), std::nullopt, std::nullopt};
  // The link is optional: a missing, mistyped, overlong or foreign one leaves `link` empty and the
  // release is still kept, only without a page to open.
  if (const json::Value* downloads = fields->get("downloads")) {
    if (auto d = json::Fields::of(*downloads, "an object")) {
      if (const json::Value* linux_link = d->get("linux")) {
        if (auto link = json::as_string(*linux_link)) {
          const std::string t = trimmed(*link);
          if (t.size() >= kLinkPrefix.size() && t.size() <= 300 && t.starts_with(kLinkPrefix))
            release.link = std::string(t);
        }
      }
    }
  }
  std::optional<std::string> notes;
  if (const json::Value* n = fields->get("notes"))
    if (auto text = json::as_string(*n)) notes = *text;
  release.notes = bounded(notes);
  {
    std::lock_guard lock(version_lock_);
    release_ = std::move(release);
  }
  // Trouble is cleared only once the release is stored, so a `standing` call in between may show
  // the new release with the old trouble.
  std::lock_guard lock(trouble_lock_);
  trouble_.reset();
}

std::string Updates::standing() const {
  std::optional<Release> release;
  {
    std::lock_guard lock(version_lock_);
    release = release_;
  }
  std::optional<Unreachable> trouble;
  {
    std::lock_guard lock(trouble_lock_);
    trouble = trouble_;
  }
  // Notes and `can_open` follow the offer, so a kept release that is not newer than the running
  // one shows nothing.
  const bool offer = offered(release);
  return standing_json(wanted(), offer ? std::optional(release->version) : std::nullopt,
                       offer ? release->notes : std::nullopt, offer && release->link.has_value(),
                       trouble ? std::optional(Unreachable::sentence(*trouble)) : std::nullopt);
}

support::Result<void, std::string> Updates::set_check(bool on) {
  {
    // This scope must close before `wanted()` is called below, since that takes the same
    // non-recursive mutex.
    std::lock_guard lock(preference_lock_);
    preference_ = on;
  }
  std::optional<std::string> unsaved;
  if (path_) {
    // A failed save does not stop the rest: the check or the forgetting still happens, and the
    // error is returned at the end.
    if (auto written = writing::bytes(*path_, wanted_bytes(wanted())); !written)
      unsaved =
          fmt::format("the update preference could not be saved: {}", written.error().message());
  }
  if (on) {
    look();
  } else {
    {
      std::lock_guard lock(version_lock_);
      release_.reset();
    }
    std::lock_guard lock(trouble_lock_);
    trouble_.reset();
  }
  if (unsaved) return std::unexpected(std::move(*unsaved));
  return {};
}

support::Result<std::string, std::string> Updates::download_link() const {
  std::optional<Release> release;
  {
    std::lock_guard lock(version_lock_);
    release = release_;
  }
  if (!offered(release) || !release->link)
    return std::unexpected(std::string("There is no download page to open."));
  // `look` already filters on this prefix; testing again here keeps the rule at the point where
  // the link leaves the class.
  if (!release->link->starts_with(kLinkPrefix))
    return std::unexpected(std::string("That download link is not one Parimonde will open."));
  return *release->link;
}

// Needs no `Updates` object, so "checking" is false here whatever the saved preference says.
std::string not_started_standing() {
  return standing_json(false, std::nullopt, std::nullopt, false,
                       std::string("The update check could not be started."));
}

}  // namespace parimonde::desktop::updating
