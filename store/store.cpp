#include "store/store.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "store/concern.hpp"
#include "store/fold.hpp"
#include "store/schema.hpp"

namespace parimonde::store {

std::string newer_format_sentence(std::int64_t file_format, std::int64_t readable_format) {
  return fmt::format(
      "this file was saved by a newer version of Parimonde (format {}; this version reads up "
      "to {}). Update Parimonde to open it.",
      file_format, readable_format);
}

std::string read_only_sentence(std::string_view path) {
  return fmt::format("the workspace file {} cannot be written", path);
}

namespace {
// SQLite's own threshold for its automatic checkpoint.
constexpr int kCheckpointPages = 1000;
// Writes that come back to back leave the background checkpoint always a few frames behind,
// and the log restarts only once it has all been copied back: past this size one checkpoint
// runs between two writes, which always catches up.
constexpr int kCatchUpPages = 8 * kCheckpointPages;
// Every connection to a workspace syncs the same way, checkpoints included.
constexpr const char* kSynchronous = "PRAGMA synchronous = NORMAL";
}  // namespace

struct Store::Checkpoints {
  Checkpoints(sqlite3* db, std::string path) : db(db), path(std::move(path)) {
    sqlite3_wal_hook(db, &Checkpoints::after_commit, this);  // replaces the automatic one
  }

  ~Checkpoints() {
    sqlite3_wal_hook(db, nullptr, nullptr);
    {
      std::lock_guard lock(m);
      stop = true;
    }
    cv.notify_all();
    if (thread.joinable()) thread.join();
  }

  // Runs on the writer's thread once a commit is in the log.
  static int after_commit(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) static_cast<Checkpoints*>(self)->want(pages);
    return SQLITE_OK;
  }

  void want(int pages) {
    std::unique_lock lock(m);
    if (pages < kCatchUpPages && start()) {
      wanted = true;
      cv.notify_all();
      return;
    }
    cv.wait(lock, [&] { return !busy; });
    busy = true;
    lock.unlock();
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    busy = false;
    cv.notify_all();
  }

  // False when no thread could be started.
  bool start() {
    if (thread.joinable()) return true;
    try {
      thread = std::thread([this] { run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void run() {
    sqlite3* own = nullptr;
    // The same sync setting as the store's, so a checkpoint syncs as it did inside a commit.
    if (sqlite3_open_v2(path.c_str(), &own, sqlite::kWorkspaceOpenFlags, nullptr) != SQLITE_OK ||
        sqlite3_exec(own, kSynchronous, nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(own);
      own = nullptr;  // the catch-up checkpoints alone then keep the log bounded
    }
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return stop || (wanted && !busy); });
      if (stop) break;
      wanted = false;
      busy = true;
      lock.unlock();
      if (own) sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
      busy = false;
      cv.notify_all();
    }
    lock.unlock();
    sqlite3_close(own);
  }

  sqlite3* const db;
  const std::string path;
  std::mutex m;
  std::condition_variable cv;
  bool wanted = false;  // a commit left the log past the threshold
  bool busy = false;    // a checkpoint is running
  bool stop = false;
  std::thread thread;  // started at the first checkpoint wanted
};

Store::Store(sqlite::Connection conn) : conn_(std::move(conn)) {}
Store::Store(Store&&) noexcept = default;
Store::~Store() = default;

Store& Store::operator=(Store&& other) noexcept {
  if (this != &other) {
    checkpoints_.reset();  // before its connection closes, which then is the last
    conn_ = std::move(other.conn_);
    checkpoints_ = std::move(other.checkpoints_);
  }
  return *this;
}

Result<Store> Store::open(const std::string& path) {
  sqlite::Connection conn = TRY(sqlite::Connection::open(path, sqlite::kWorkspaceOpenFlags));
  TRY(conn.busy_timeout(5000));

  // Nothing has been written yet: a newer file is refused untouched.
  const std::int64_t format = TRY(schema::format_of(conn));
  if (format > schema::kFormat)
    return std::unexpected(StoreError::refused(newer_format_sentence(format, schema::kFormat)));
  // A file it may not write would be read and then fail at the first change (in WAL mode
  // nothing would even fail at opening): refused before anything is written.
  if (conn.read_only()) return std::unexpected(StoreError::refused(read_only_sentence(path)));

  TRY(register_unicode_lower(conn));
  // journal_mode answers the mode it set; it is not examined.
  for (const char* pragma : {"PRAGMA foreign_keys = 1", "PRAGMA journal_mode = WAL", kSynchronous})
    TRY(conn.exec_batch(pragma));
  TRY(schema::migrate(conn));
  bool wal = false;
  {
    auto mode = TRY(conn.prepare("PRAGMA journal_mode"));
    if (TRY(mode.step())) wal = TRY(mode.text(0)) == "wal";
  }
  Store store(std::move(conn));
  // A file SQLite keeps in memory has no log to checkpoint.
  if (wal) store.checkpoints_ = std::make_unique<Checkpoints>(store.conn_.handle(), path);
  return store;
}

Concern::Concern(Store& store) : conn_(store.connection()) {}

}  // namespace parimonde::store
