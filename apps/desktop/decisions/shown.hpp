// The candidates a decision view shows: the connection's listing, shared rather than copied
// (at a hundred thousand candidates a copy is a million small allocations), with a copy of
// its own of each candidate the view shows otherwise than listed.
//
// What the view changes, never in the store: its media facts (importing::mark_missing_media)
// and the citations of values the user has overridden, whose source reference and
// provenance are dropped; the value, the override, the confidence and the review state stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "store/candidate.hpp"

namespace parimonde::desktop::decisions {

class ShownCandidates {
 public:
  using Listing = std::shared_ptr<const std::vector<store::Candidate>>;

  ShownCandidates() = default;
  explicit ShownCandidates(Listing listing) : listing_(std::move(listing)) {}

  std::size_t size() const { return listing_ ? listing_->size() : 0; }
  const store::Candidate& operator[](std::size_t k) const {
    if (!own_at_.empty() && own_at_[k] != kListed) return *own_[own_at_[k]];
    return (*listing_)[k];
  }
  const store::Candidate& front() const { return (*this)[0]; }
  // Whether both show the same listing object (and so the same ids at the same places).
  bool same_listing(const ShownCandidates& other) const {
    return listing_ && listing_ == other.listing_;
  }
  // The places of this view's own copies, in the order they were made.
  std::span<const std::size_t> owned() const { return own_place_; }

  // The candidate at `k` to change: a copy of its own, made at its first change (and again
  // if a copy of this view shares it).
  store::Candidate& edit(std::size_t k);
  // Copies of their own for the candidates at `places`, in ascending order, made among
  // threads when there are thousands.
  void own(std::span<const std::size_t> places);
  // Leaves this empty. A large listing it held alone is freed on a thread of its own.
  void let_go();

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = store::Candidate;
    using difference_type = std::ptrdiff_t;
    using pointer = const store::Candidate*;
    using reference = const store::Candidate&;
    iterator() = default;
    iterator(const ShownCandidates* of, std::size_t at) : of_(of), at_(at) {}
    reference operator*() const { return (*of_)[at_]; }
    pointer operator->() const { return &(*of_)[at_]; }
    reference operator[](difference_type d) const { return (*of_)[at_ + d]; }
    iterator& operator++() { return ++at_, *this; }
    iterator operator++(int) { return {of_, at_++}; }
    iterator& operator--() { return --at_, *this; }
    iterator operator--(int) { return {of_, at_--}; }
    iterator& operator+=(difference_type d) { return at_ += d, *this; }
    iterator& operator-=(difference_type d) { return at_ -= d, *this; }
    friend iterator operator+(iterator i, difference_type d) { return i += d; }
    friend iterator operator+(difference_type d, iterator i) { return i += d; }
    friend iterator operator-(iterator i, difference_type d) { return i -= d; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

   private:
    const ShownCandidates* of_ = nullptr;
    std::size_t at_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  static constexpr std::uint32_t kListed = ~std::uint32_t{0};

  std::shared_ptr<store::Candidate> taken(std::size_t k, bool alone) const;

  Listing listing_;
  std::vector<std::uint32_t> own_at_;  // by place, once one is changed: its place in own_
  std::vector<std::shared_ptr<store::Candidate>> own_;
  std::vector<std::size_t> own_place_;  // of each of own_
};

void stop_citing_overridden(ShownCandidates& candidates);

// Every candidate's media facts as on disk now (importing::mark_missing_media), with the
// previews folder given.
void mark_missing_media(ShownCandidates& candidates,
                        const std::optional<std::filesystem::path>& previews);

}  // namespace parimonde::desktop::decisions
