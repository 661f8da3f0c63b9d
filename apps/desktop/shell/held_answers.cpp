/*
 * Keeps one table for the whole process, from random tokens to byte buffers, with every access
 * under its mutex. An entry leaves it either by being taken, which hands over its reference, or by
 * the general drop.
 */
#include "apps/desktop/shell/held_answers.hpp"

#include <map>
#include <mutex>

namespace parimonde::desktop::shell {
namespace {

struct Held {
  std::mutex mutex;
  std::map<std::string, GBytes*, std::less<>> answers;
};

Held& held() {
  static Held h;
  return h;
}

}  // namespace

std::string hold_answer(std::string text) {
  gchar* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  // The buffer points into this moved string, so a large text is not copied; the last unref
  // deletes it.
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer s) { delete static_cast<std::string*>(s); },
                                             owned);
  std::lock_guard lock(held().mutex);
  held().answers.emplace(token, bytes);
  return token;
}

GBytes* take_answer(std::string_view token) {
  std::lock_guard lock(held().mutex);
  auto it = held().answers.find(token);
  if (it == held().answers.end()) return nullptr;
  GBytes* bytes = it->second;
  held().answers.erase(it);
  return bytes;
}

void drop_held_answers() {
  std::map<std::string, GBytes*, std::less<>> gone;
  {
    std::lock_guard lock(held().mutex);
    // Swapping empties the table at once and leaves the freeing until after the lock.
    gone.swap(held().answers);
  }
  for (auto& [token, bytes] : gone) g_bytes_unref(bytes);
}

}  // namespace parimonde::desktop::shell
