// Work shared among threads: `work` is called on the calling thread and on up to
// `threads` - 1 helpers started beside it, each call taking its own share (say, the next
// index of an atomic counter) until none is left. Returns once every call has returned.
// When the system will start no more threads, those there are do the work.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace parimonde::ingest {

template <class Work>
void side_by_side(std::size_t threads, Work& work) {
  std::vector<std::jthread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(std::ref(work));
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
}  // the helpers are joined here

}  // namespace parimonde::ingest
