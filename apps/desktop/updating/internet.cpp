/*
 * Performs HTTPS GET requests with libcurl and reports each as a Reply or an Unreachable. A call
 * to get has an easy handle of its own, so concurrent calls meet only in the share object, guarded
 * by its locks. During the transfer take gathers the body in an Outcome; get then adds the status
 * and any failure text, and answered makes the result from them.
 */
#include "apps/desktop/updating/internet.hpp"

#include <mutex>

#include <curl/curl.h>

namespace parimonde::desktop::updating {

// The connection pool every request shares, with the locks libcurl asks for.
struct Internet::Shared {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data, so a DNS lookup does not
  // wait for the connection pool.
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

// The access kind is ignored, so readers exclude each other too.
void lock(CURL*, curl_lock_data data, curl_lock_access, void* shared) {
  static_cast<Internet::Shared*>(shared)->locks[data].lock();
}
void unlock(CURL*, curl_lock_data data, void* shared) {
  static_cast<Internet::Shared*>(shared)->locks[data].unlock();
}

// Tested before appending, so the body never grows past kBodyCap; one of exactly that size is
// accepted. libcurl reads a count other than n as a write error.
std::size_t take(char* data, std::size_t size, std::size_t count, void* into) {
  auto* outcome = static_cast<Outcome*>(into);
  const std::size_t n = size * count;
  if (outcome->body.size() + n > kBodyCap) {
    outcome->body_too_big = true;
    return 0;  // stops the transfer
  }
  outcome->body.append(data, n);
  return n;
}

}  // namespace

std::shared_ptr<Wire> Internet::make(std::optional<std::string> trust) {
  static std::once_flag once;
  // Global setup must come before other libcurl use; call_once makes concurrent first callers wait
  // for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The constructor is private, which rules out make_shared.
  return std::shared_ptr<Wire>(new Internet(std::move(trust)));
}

Internet::Internet(std::optional<std::string> trust)
    : trust_(std::move(trust)), shared_(std::make_unique<Shared>()) {
  shared_->share = curl_share_init();
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, lock);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, unlock);
  // Handed to lock and unlock as their last argument. The address stays the same because Shared
  // lives on the heap.
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// Runs before shared_ is destroyed, so the mutexes still exist if libcurl locks during cleanup.
Internet::~Internet() { curl_share_cleanup(shared_->share); }

support::Result<Reply, Unreachable> Internet::get(const std::string& url, const Pairs& query,
                                                  const Pairs& headers) {
  std::string address = url;
  for (const auto& [key, value] : query) address = with_query(std::move(address), key, value);

  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return std::unexpected(Unreachable::no_answer("the HTTP client could not start"));
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers)
    list = curl_slist_append(list, (name + ": " + value).c_str());

  Outcome outcome;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Parimonde");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 6L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 12L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 2L);
  // Keeps libcurl from using signals for timeouts, which would be unsound with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &outcome);
  if (trust_) curl_easy_setopt(curl, CURLOPT_CAINFO, trust_->c_str());

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  outcome.status = static_cast<std::uint16_t>(status);
  // A body over the cap stops the transfer from our side: that is a reading's failure, not
  // the request's.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && outcome.body_too_big))
    outcome.failure = error[0] != '\0' ? std::string(error) : curl_easy_strerror(code);
  // A partial body must not pass for a whole one.
  if (outcome.body_too_big) outcome.body.clear();
  // libcurl does not copy the header list, so it is freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answered(std::move(outcome));
}

}  // namespace parimonde::desktop::updating
