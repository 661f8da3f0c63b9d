#include "apps/desktop/decisions/shown.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/desktop/importing/media_jobs.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::desktop::decisions {

std::shared_ptr<store::Candidate> ShownCandidates::taken(std::size_t k, bool alone) const {
  // A listing the connection does not keep is this view's alone (the store made it to be
  // changed), and a place owned here never reads its listing again: a whole document is not
  // held twice.
  if (alone)
    return std::make_shared<store::Candidate>(
        std::move(const_cast<store::Candidate&>((*listing_)[k])));
  return std::make_shared<store::Candidate>((*listing_)[k]);
}

store::Candidate& ShownCandidates::edit(std::size_t k) {
  if (own_at_.empty()) own_at_.assign(size(), kListed);
  if (own_at_[k] == kListed) {
    own_at_[k] = static_cast<std::uint32_t>(own_.size());
    own_.push_back(taken(k, listing_.use_count() == 1));
    own_place_.push_back(k);
  } else if (std::shared_ptr<store::Candidate>& mine = own_[own_at_[k]]; mine.use_count() > 1) {
    mine = std::make_shared<store::Candidate>(*mine);
  }
  return *own_[own_at_[k]];
}

void ShownCandidates::own(std::span<const std::size_t> places) {
  if (places.empty()) return;
  if (own_at_.empty()) own_at_.assign(size(), kListed);
  std::vector<std::size_t> fresh;
  for (const std::size_t k : places)
    if (own_at_[k] == kListed) fresh.push_back(k);
  const std::size_t first = own_.size();
  const bool alone = listing_.use_count() == 1;
  own_.resize(first + fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i)
    own_at_[fresh[i]] = static_cast<std::uint32_t>(first + i);
  own_place_.insert(own_place_.end(), fresh.begin(), fresh.end());
  support::in_shares(fresh.size(), 256, 4, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) own_[first + i] = taken(fresh[i], alone);
  });
  // Those owned already, shared with a copy of this view, are copied as edit copies them.
  for (const std::size_t k : places) edit(k);
}

namespace {

// Frees the listings handed to it on a thread of its own, which nobody waits for: a hundred
// thousand candidates take longer to free (their memory given back page by page) than to
// write out. Never destroyed and never joined, so that an exit, in the process or in a child
// forked from it (where the thread does not exist), never waits on it; what it still holds
// then goes with the process.
class Freeing {
 public:
  static Freeing& of_process() {
    static const bool once = [] {
      current.store(new Freeing);
      // A forked child has no such thread: it starts one of its own when it needs one.
      ::pthread_atfork(nullptr, nullptr, [] { current.store(nullptr); });
      return true;
    }();
    (void)once;
    Freeing* freeing = current.load();
    if (!freeing) {
      Freeing* made = new Freeing;
      if (!current.compare_exchange_strong(freeing, made)) delete made;
      freeing = current.load();
    }
    return *freeing;
  }
  void hand(ShownCandidates::Listing listing) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(listing));
    }
    ready_.notify_one();
  }

 private:
  Freeing() { std::thread([this] { run(); }).detach(); }
  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty(); });
      ShownCandidates::Listing listing = std::move(queue_.back());
      queue_.pop_back();
      lock.unlock();
      listing.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<ShownCandidates::Listing> queue_;
  static inline std::atomic<Freeing*> current{nullptr};
};

// Below this, a listing costs less to free than to hand over.
constexpr std::size_t kFreedAside = 2'000;

}  // namespace

void ShownCandidates::let_go() {
  own_at_ = {};
  own_ = {};
  own_place_ = {};
  if (listing_ && listing_.use_count() == 1 && listing_->size() >= kFreedAside)
    Freeing::of_process().hand(std::move(listing_));
  listing_.reset();
}

void stop_citing_overridden(ShownCandidates& candidates) {
  const auto cites = [](const store::model::AttributeValue& a) {
    return a.user_override && (a.source_ref || a.provenance);
  };
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    bool any = false;
    for (const auto& [key, attribute] : candidates[k].attributes) any = any || cites(attribute);
    if (!any) continue;
    for (auto& [key, attribute] : candidates.edit(k).attributes) {
      if (!attribute.user_override) continue;
      attribute.source_ref.reset();
      attribute.provenance.reset();
    }
  }
}

void mark_missing_media(ShownCandidates& candidates,
                        const std::optional<std::filesystem::path>& previews) {
  // A present file's size is never stored, so each candidate with media is shown as a copy.
  std::vector<std::size_t> holders;
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (!candidates[k].media.empty()) holders.push_back(k);
  if (holders.empty()) return;
  candidates.own(holders);
  std::vector<store::Candidate*> each;
  each.reserve(holders.size());
  for (const std::size_t k : holders) each.push_back(&candidates.edit(k));
  importing::mark_missing_media(std::span<store::Candidate* const>(each), previews);
}

}  // namespace parimonde::desktop::decisions
