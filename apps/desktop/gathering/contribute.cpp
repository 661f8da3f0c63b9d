/*
 * Adds one of this machine's folders to a decision's corpus. contribute lists the folder first,
 * then takes one of two roads: owned records it in the ledger kept here, while joined goes through
 * the same rounds with the host this machine has joined. On both roads the lengths to hash must be
 * known before the second pass starts. Locks are released before a co_await, so hashing and
 * network waits run without them. forget_machine drops a machine the ledger waits for and runs the
 * second pass this may have held up.
 */
#include "apps/desktop/gathering/contribute.hpp"

#include <dirent.h>

#include <exception>
#include <future>
#include <memory>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "apps/desktop/gathering/answer.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "apps/desktop/gathering/serving.hpp"
#include "ingest/scanning/manifest_sizes.hpp"
#include "network/host/runtime.hpp"
#include "network/join/join.hpp"
#include "network/join/survey.hpp"

namespace parimonde::desktop::gathering {

namespace {

namespace asio = boost::asio;
using ingest::manifest::Manifest;
using network::NetworkError;
using network::join::Join;
using Lengths = Gathering::Lengths;

// The folder can be listed; a missing folder, a file or one that cannot be opened says so
// in the system's words, where the walk alone would list nothing.
support::IoResult<void> listable(const std::filesystem::path& root) {
  // Opened and closed at once, just to learn whether it can be; the walk reads the contents later.
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return std::unexpected(support::IoError::last());
  ::closedir(dir);
  return {};
}

// The first pass on the blocking pool. Every failure is this machine's own, and is told
// as such on either road.
asio::awaitable<Result<Manifest>> first_pass(const std::filesystem::path& root, const Instance& me,
                                             bool recursive) {
  // Named, not a temporary in the co_await: GCC 12 destroys such a temporary twice.
  auto work = [root, me, recursive]() -> support::IoResult<Manifest> {
    TRY(listable(root));
    return ingest::manifest::sizes(root, me, recursive);
  };
  auto job = co_await network::join::on_pool(std::move(work));
  // Two results are nested here: the outer failure is the job not completing, the inner one is the
  // folder's own error from within it.
  if (!job) co_return std::unexpected(GatheringError::job(std::move(job.error())));
  if (!*job) co_return std::unexpected(GatheringError(job->error()));
  co_return std::move(**job);
}

asio::awaitable<Result<Manifest>> second_pass(Manifest listing, Lengths lengths) {
  const std::size_t threads = hashing_threads();
  auto job = co_await network::join::read(std::move(listing), std::move(lengths), threads);
  if (!job) co_return std::unexpected(GatheringError::job(std::move(job.error())));
  co_return std::move(*job);
}

Result<CorpusView> view_of(Gathered& gathered, std::string_view decision, bool elsewhere) {
  auto gatherings = TRY(gathered.gatherings.lock());
  return look(ledger_of(*gatherings, decision), elsewhere);
}

// Works in two locked steps with the hashing between them, and looks the ledger up afresh in the
// second. When the ledger still waits for another machine, the listing is kept for
// read_what_was_listed and the view is returned at once, without this folder's hashes.
asio::awaitable<Result<CorpusView>> owned(Gathered& gathered, const Instance& me,
                                         const std::string& decision, Manifest listing) {
  std::optional<Lengths> lengths;
  {
    auto gatherings = gathered.gatherings.lock();
    if (!gatherings) co_return std::unexpected(GatheringError(gatherings.error()));
    Gathering& ledger = ledger_of(**gatherings, decision);
    ledger.listed(listing);
    lengths = ledger.hashing_for(me.id);
  }
  if (!lengths) {
    // Hashed by this host's own second pass once the ledger stops waiting.
    if (auto own = gathered.own_listings.lock()) {
      // Copied out before listing is moved. A folder added again replaces its earlier listing
      // instead of standing beside it.
      auto root = listing.root;
      (**own)[decision].insert_or_assign(std::move(root), std::move(listing));
    }
    co_return view_of(gathered, decision, false);
  }
  auto survey = co_await second_pass(std::move(listing), std::move(*lengths));
  if (!survey) co_return std::unexpected(std::move(survey.error()));
  now_serving(gathered, me.id, survey->entries);
  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) co_return std::unexpected(GatheringError(gatherings.error()));
  Gathering& ledger = ledger_of(**gatherings, decision);
  (void)ledger.surveyed(std::move(*survey));
  co_return look(ledger, false);
}

// Sends the full listing once and then repeats the shorter question. With waiting.asks at 3 the
// host is asked up to 4 times, with a pause of waiting.every before each repeat; a Wait after the
// last one becomes a refusal. An error ends the loop at once.
asio::awaitable<network::Result<Lengths>> lengths_from(const Join& host, const Instance& me,
                                                       const std::string& decision,
                                                       const Manifest& listing, Waiting waiting) {
  using network::join::Wait;
  const Ask listed{Ask::Listing{decision, listing}};
  const Ask again{Ask::Hashing{decision, me}};
  auto told = co_await host.hashing_from(listed);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (std::size_t asked = 0; told && std::holds_alternative<Wait>(*told) && asked < waiting.asks;
       ++asked) {
    timer.expires_after(waiting.every);
    co_await timer.async_wait(asio::use_awaitable);
    told = co_await host.hashing_from(again);
  }
  if (!told) co_return std::unexpected(std::move(told.error()));
  if (std::holds_alternative<Wait>(*told))
    co_return std::unexpected(NetworkError::refused(std::string(kStillWaiting)));
  co_return std::get<Lengths>(std::move(*told));
}

// A refusal passes on the host's own words; a reply of any other kind is reported as unexpected,
// with its debug text.
asio::awaitable<network::Result<ingest::manifest::Collapsed>> union_on(const Join& host, const std::string& decision,
                                                     const Manifest& survey) {
  const Ask surveyed{Ask::Surveyed{decision, survey}};
  auto reply = co_await host.ask(surveyed);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (auto* gathered = std::get_if<Reply::Gathered>(&reply->kind)) co_return gathered->collapsed;
  if (auto* refused = std::get_if<Reply::Refused>(&reply->kind))
    co_return std::unexpected(NetworkError::refused(std::move(refused->because)));
  co_return std::unexpected(
      NetworkError::unexpected("expected what the union came to, got " + reply->debug()));
}

// Changes nothing in gathered until the host has accepted the survey, so a failure before that
// leaves the ledger and the served files here as they were, though the host may already have
// recorded the listing.
asio::awaitable<Result<CorpusView>> joined(Gathered& gathered, const Join& host,
                                          const Instance& me, const std::string& decision,
                                          Manifest listing, Waiting waiting) {
  auto lengths = co_await lengths_from(host, me, decision, listing, waiting);
  if (!lengths) co_return std::unexpected(GatheringError(lengths.error()));
  // The lengths are copied, because the ledger is told them at the end.
  auto survey = co_await second_pass(std::move(listing), *lengths);
  if (!survey) co_return std::unexpected(std::move(survey.error()));
  auto totals = co_await union_on(host, decision, *survey);
  if (!totals) co_return std::unexpected(GatheringError(totals.error()));
  now_serving(gathered, me.id, survey->entries);

  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) co_return std::unexpected(GatheringError(gatherings.error()));
  Gathering& ledger = ledger_of(**gatherings, decision);
  (void)ledger.surveyed(std::move(*survey));
  // What the host asked this machine to hash, so the row is behind only when the host's
  // lengths miss one this machine's own listings share.
  ledger.was_told(me.id, std::move(*lengths));
  // The view is taken from the ledger kept here, then its totals are replaced by the host's, which
  // cover the whole union.
  CorpusView view = look(ledger, true);
  view.collapsed = *totals;
  co_return view;
}

}  // namespace

// The road is settled by the host found before the walk starts, so one joined while the walk runs
// does not change it. gathered is held by reference and must outlive the coroutine.
asio::awaitable<Result<CorpusView>> contribute(Gathered& gathered, Instance me,
                                              std::string decision, std::filesystem::path path,
                                              bool recursive, Waiting waiting) {
  if (me.name.empty()) co_return std::unexpected(GatheringError::unnamed());
  // Held until the contribution ends, whatever leaving does meanwhile.
  const std::shared_ptr<Join> host = host_of(gathered, decision);
  auto listing = co_await first_pass(path, me, recursive);
  if (!listing) co_return std::unexpected(std::move(listing.error()));
  if (!host) co_return co_await owned(gathered, me, decision, std::move(*listing));
  co_return co_await joined(gathered, *host, me, decision, std::move(*listing), waiting);
}

Result<CorpusView> add_local_folder(Gathered& gathered, Instance me, std::string decision,
                                    std::filesystem::path path, bool recursive, Waiting waiting) {
  return on_network(contribute(gathered, std::move(me), std::move(decision), std::move(path),
                                recursive, waiting));
}

// The ledger must stop waiting before the pass runs, or the pass would find no lengths and leave
// the own listings where they are. The ledger lock ends with its block, because the pass takes it
// on another thread while this one waits; still held, it would block both for good.
Result<CorpusView> forget_machine(Gathered& gathered, std::string_view decision,
                                  std::string_view id) {
  {
    auto gatherings = TRY(gathered.gatherings.lock());
    ledger_of(*gatherings, decision).stop_waiting(id);
  }
  // When this lock cannot be taken, the note is skipped and the rest goes on.
  if (auto forgotten = gathered.forgotten.lock())
    (**forgotten)[std::string(decision)].emplace(id);
  // Capturing by reference works because pass.get() below keeps this frame in place until the job
  // has ended. packaged_task carries an exception from the job to that call, where it becomes a
  // job error.
  std::future<void> pass = asio::post(network::host::Runtime::get().blocking(),
                                      std::packaged_task<void()>([&gathered, decision] {
                                        read_what_was_listed(gathered, decision);
                                      }));
  try {
    pass.get();
  } catch (const std::exception& e) {
    return std::unexpected(GatheringError::job(std::string("the survey job failed: ") + e.what()));
  }
  return view_of(gathered, decision, host_of(gathered, decision) != nullptr);
}

}  // namespace parimonde::desktop::gathering
