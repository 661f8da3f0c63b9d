/*
 * Turns a content key into a file in the session folder and hands its resolved path to the
 * launcher. open_joined_material takes the first source that works, and copy_verified lets a local
 * copy count only once its hash matches. Whether the file was just placed or already there,
 * openable then judges its name, its mode and its first bytes. The session counter read at the
 * start is compared again before that judgement, so a leave during a copy or download ends in
 * not_joined instead of a launch.
 */
#include "apps/desktop/joining/open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <gio/gio.h>

#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/gathering/serving.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/descriptor.hpp"
#include "apps/desktop/joining/download.hpp"
#include "apps/desktop/joining/names.hpp"
#include "apps/desktop/joining/session_folder.hpp"
#include "ingest/scanning/digest.hpp"
#include "ingest/vetted.hpp"
#include "network/join/join.hpp"

namespace parimonde::desktop::joining {

namespace fs = std::filesystem;

namespace {

JoiningError said(std::string_view sentence) { return JoiningError::said(std::string(sentence)); }

// What the desktop would run rather than show, by the content type it would give the file.
constexpr std::array<const char*, 15> kRunnableTypes = {
    "application/x-executable",  // the interpreted scripts are kinds of it too
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-desktop",
    "application/x-deb",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.flatpak.ref",
    "application/vnd.appimage",
    "application/x-java-archive",
};
// Bytes read from the front of a file for the content type guess; a shorter file is guessed from
// what it has.
constexpr std::size_t kSniffed = 4096;

// Compares what follows the last dot with the list, so "a.tar.gz" is looked up as "gz". A name
// with no dot, or only a leading one such as ".profile", has no extension and answers false.
bool openable_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  // Folds ASCII letters only, whatever the locale: "PDF" becomes "pdf". Entries of the list must
  // therefore be lower case to match.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto openable : kOpenableExtensions)
    if (extension == openable) return true;
  return false;
}

// Follows links. A failed stat answers false here, and executable_kind, called after it, refuses a
// file it cannot open.
bool any_execute_bit(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// The checks made once the file is in place, on its name and on what it is.
Result<fs::path> openable(const fs::path& target) {
  if (runs_programs(target.filename().string())) return std::unexpected(said(kRunsPrograms));
  std::error_code error;
  // Follows links to the real file, so a link whose own name passes is judged again by the name it
  // leads to.
  const fs::path resolved = fs::canonical(target, error);
  if (error) return std::unexpected(JoiningError(support::IoError{error, {}}));
  if (runs_programs(resolved.filename().string())) return std::unexpected(said(kRunsPrograms));
  // Execute bits alone refuse a file only when its extension is not listed; a listed one goes on
  // to the content check.
  if (!openable_extension(resolved) && any_execute_bit(resolved))
    return std::unexpected(said(kRunsPrograms));
  if (executable_kind(resolved)) return std::unexpected(said(kRunsPrograms));
  return resolved;
}

// Copies from the source's current position to its end. On failure a partial file may remain at
// `part`, which copy_verified removes.
bool copy_into(ingest::OpenFile& from, const fs::path& part) {
  struct stat st {};
  if (::fstat(from.fd(), &st) != 0) return false;
  // Owner only; the source's execute bits go along, so the check before opening still sees
  // a program for what it is.
  const mode_t mode = S_IRUSR | S_IWUSR | (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
  const Descriptor to(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                             mode));
  // The mode given to open is narrowed by the umask and ignored for a file that already exists, so
  // it is set again here.
  if (to.fd() < 0 || ::fchmod(to.fd(), mode) != 0) return false;
  std::array<std::byte, 65536> buffer{};
  for (;;) {
    auto n = from.read_some(buffer);
    if (!n) return false;
    if (*n == 0) break;
    std::size_t done = 0;
    // A write may take less than it was given: 40000 of 65536 leaves 25536 for the next round. An
    // interrupted write took nothing and is repeated.
    while (done < *n) {
      const ssize_t w = ::write(to.fd(), buffer.data() + done, *n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
  }
  return true;
}

}  // namespace

bool executable_kind(const fs::path& path) {
  auto file = ingest::open_ordinary(path);
  if (!file) return true;  // what cannot be looked at is not handed over
  std::array<std::byte, kSniffed> head{};
  const auto n = file->read_full(head);
  if (!n) return true;
  const auto* data = reinterpret_cast<const guchar*>(head.data());
  // Any interpreter line runs as a program once its execute bit is set, whatever the
  // desktop calls the rest.
  if (*n >= 2 && data[0] == '#' && data[1] == '!') return true;
  // The guess is used whether or not it is certain.
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.filename().c_str(), data, *n, &uncertain);
  bool runnable = false;
  // Derived types match too, so a kind descending from a listed type needs no entry of its own.
  // The guessed string is owned here and freed after the loop.
  for (const char* kind : kRunnableTypes) runnable = runnable || g_content_type_is_a(type, kind);
  g_free(type);
  return runnable;
}

bool copy_verified(const fs::path& from, std::string_view hash, const fs::path& to) {
  const fs::path part = to.string() + ".local";
  bool done = false;
  // The hash is taken of the finished copy, not of the source, so a source that changes while
  // being read cannot put other content at `to`.
  if (auto source = ingest::open_ordinary(from); source && copy_into(*source, part))
    if (auto copy = ingest::open_ordinary(part))
      if (auto hashed = ingest::hash_of(*copy); hashed && *hashed == hash)
        done = ::rename(part.c_str(), to.c_str()) == 0;
  if (!done) {
    std::error_code ignored;
    fs::remove(part, ignored);
  }
  return done;
}

Result<void> open_joined_material(Joining& joining, gathering::Gathered& gathered,
                                  const Launch& launch, std::string_view key,
                                  std::string_view called) {
  // Read before any work, so a leave at any later point shows as a different number.
  const std::uint64_t session = joining.session.load();
  std::optional<comparators::serve::Holding> holding;
  {
    // The holding is copied out, so this lock is not kept through the copying and downloading
    // below.
    auto holdings = TRY(joining.holdings.lock());
    if (auto it = holdings->find(key); it != holdings->end()) holding = it->second;
  }
  const std::string name = holding ? holding->called : std::string(called);
  if (runs_programs(name)) return std::unexpected(said(kRunsPrograms));
  const fs::path target = TRY(place_for(joining, key, name));

  // The shared pointer keeps the mutex alive while it is locked, even if a leave clears the map of
  // content locks. It is declared before the guard so that it outlives it.
  const std::shared_ptr<std::mutex> content = TRY(fetch_lock(joining, key));
  std::lock_guard placing(*content);
  struct stat st {};
  // lstat sees a link itself, so even a dangling one counts as present and nothing is written
  // through it; openable then fails to resolve it.
  if (::lstat(target.c_str(), &st) != 0) {
    // refresh also counts as a use, which makes this piece the last in line for trimming.
    if (const SharedBytes bytes = TRY(joining.held.lock())->refresh(key)) {
      TRY(writing::bytes_into(target, *bytes));
    } else {
      // Held bytes are enough without a holding, but the sources below need one.
      if (!holding) return std::unexpected(said(kNotInSession));
      const auto here = gathering::found_here(gathered, key);
      // A local copy that fails or does not match is no error: the download is tried instead.
      if (!here || !copy_verified(*here, key, target)) {
        const std::shared_ptr<Connection> join = TRY(connection(joining));
        std::string lease;
        {
          auto in_hand = TRY(joining.lease.lock());
          if (!*in_hand) return std::unexpected(said(kNoPairInHand));
          lease = (*in_hand)->id;
        }
        TRY(fetch_to_disk(joining, *join, *holding, lease, target, session));
      }
    }
  }
  if (joining.session.load() != session) return std::unexpected(JoiningError::not_joined());
  const fs::path resolved = TRY(openable(target));
  if (auto launched = launch(resolved); !launched)
    return std::unexpected(said(std::string(kCouldNotOpen) + launched.error()));
  return {};
}

}  // namespace parimonde::desktop::joining
