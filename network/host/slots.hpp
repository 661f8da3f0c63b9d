// The large bodies read at once under one admission's token: at most two. A third is
// granted only to a connection from the admission's own address, and only by superseding
// the oldest slot held from elsewhere, whose read then ends (a request that has already
// read its body goes on).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/host/addresses.hpp"

namespace parimonde::network::host {

class Slots : public std::enable_shared_from_this<Slots> {
 public:
  static constexpr std::size_t kPerToken = 2;

  // One request's claim on a slot; ending it gives the slot back.
  class Reading {
   public:
    Reading(Reading&&) noexcept = default;
    Reading& operator=(Reading&&) noexcept = default;
    ~Reading();

   private:
    friend class Slots;
    Reading(std::shared_ptr<Slots> slots, std::string token, std::uint64_t id)
        : slots_(std::move(slots)), token_(std::move(token)), id_(id) {}
    std::shared_ptr<Slots> slots_;
    std::string token_;
    std::uint64_t id_ = 0;
  };

  static std::shared_ptr<Slots> make() { return std::shared_ptr<Slots>(new Slots()); }

  // A slot for a read by a connection from `from` under `token`, whose admission last came
  // from `admitted`; `wake` ends that read should a later one supersede it.
  std::optional<Reading> grant(std::string_view token, const Address& admitted, const Address& from,
                               std::function<void()> wake);
  // How many slots `token` holds.
  std::size_t held(std::string_view token) const;

 private:
  Slots() = default;
  struct Slot {
    std::function<void()> wake;
    std::uint64_t id = 0;
    Address address;
  };
  void give_back(const std::string& token, std::uint64_t id);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Slot>, std::less<>> slots_;
  std::uint64_t next_ = 0;
};

}  // namespace parimonde::network::host
