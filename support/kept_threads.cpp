#include "support/kept_threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <thread>
#include <vector>

namespace parimonde::support {

namespace {

// One piece of work on offer. Shared with the helpers it was handed to, since one may
// wake after the caller has gone.
struct Offer {
  void (*call)(void*, std::size_t);
  void* context;
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t slots = 0;
  std::size_t next_slot = 0;
  std::size_t running = 0;
  bool withdrawn = false;
  std::exception_ptr failure;
};

// Makes the call of the next slot unless every slot was taken; says whether it did.
bool take_part(Offer& offer) {
  std::size_t slot;
  {
    const std::lock_guard lock(offer.mutex);
    if (offer.withdrawn || offer.next_slot == offer.slots) return false;
    slot = offer.next_slot++;
    ++offer.running;
  }
  std::exception_ptr failure;
  try {
    offer.call(offer.context, slot);
  } catch (...) {
    failure = std::current_exception();
  }
  const std::lock_guard lock(offer.mutex);
  if (failure && !offer.failure) offer.failure = std::move(failure);
  if (--offer.running == 0 && offer.withdrawn) offer.finished.notify_all();
  return true;
}

struct Helper {
  std::binary_semaphore wake{0};
  std::shared_ptr<Offer> offer;
};

// More idle than this many, and a helper that finishes ends instead of waiting.
std::size_t most_idle() {
  static const std::size_t most =
      std::max<std::size_t>(16, 2 * std::max(1u, std::thread::hardware_concurrency()));
  return most;
}

struct Kept {
  std::mutex mutex;
  std::vector<Helper*> idle;
};

// Never destroyed: a helper may still be on its way back to it at exit. A forked child
// starts afresh, since the parent's helpers do not exist there.
std::atomic<Kept*> kept{nullptr};

Kept& kept_threads() {
  static const bool once = [] {
    kept.store(new Kept);
    ::pthread_atfork(nullptr, nullptr, [] { kept.store(new Kept); });
    return true;
  }();
  (void)once;
  return *kept.load();
}

void help(Helper* self) {
  for (;;) {
    take_part(*self->offer);
    self->offer.reset();
    Kept& k = kept_threads();
    {
      const std::lock_guard lock(k.mutex);
      if (k.idle.size() >= most_idle()) break;
      k.idle.push_back(self);
    }
    self->wake.acquire();
  }
  delete self;
}

}  // namespace

void share_with_kept_threads(std::size_t helpers, void (*call)(void*, std::size_t),
                             void* context) {
  auto offer = std::make_shared<Offer>();
  offer->call = call;
  offer->context = context;
  offer->slots = helpers + 1;
  if (helpers != 0) {
    Kept& k = kept_threads();
    std::vector<Helper*> woken;
    {
      const std::lock_guard lock(k.mutex);
      const std::size_t from_idle = std::min(helpers, k.idle.size());
      woken.assign(k.idle.end() - static_cast<std::ptrdiff_t>(from_idle), k.idle.end());
      k.idle.resize(k.idle.size() - from_idle);
    }
    for (Helper* h : woken) {
      h->offer = offer;
      h->wake.release();
    }
    // When the system will start no more threads, those there are do the work.
    for (std::size_t started = woken.size(); started < helpers; ++started) {
      std::unique_ptr<Helper> h(new (std::nothrow) Helper);
      if (!h) break;
      h->offer = offer;
      try {
        std::thread(help, h.get()).detach();
      } catch (...) {
        // Helpers woken already read the caller's work: the caller must reach the wait.
        break;
      }
      h.release();
    }
  }
  // The slots no helper has begun are the caller's own, so that each is called once.
  while (take_part(*offer)) {
  }
  std::unique_lock lock(offer->mutex);
  offer->withdrawn = true;
  offer->finished.wait(lock, [&] { return offer->running == 0; });
  if (offer->failure) std::rethrow_exception(offer->failure);
}

std::size_t most_idle_kept_threads() { return most_idle(); }

std::size_t idle_kept_threads() {
  Kept& k = kept_threads();
  const std::lock_guard lock(k.mutex);
  return k.idle.size();
}

}  // namespace parimonde::support
