// StandingRelations: the standing relations of one graph, kept without a string each.
//
// A relation names its two candidates by their index in the graph's candidates, and its
// event id and context by their place in one text buffer that the list owns, so a list
// (and a graph holding one) copies as a whole and nothing in it points elsewhere. The build
// appends the texts of every event it reads, in the order it reads them, so the buffer may
// hold texts no relation names; two lists are equal when their relations are, field by
// field and text by text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/conflict.hpp"
#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "kernel/pairs.hpp"

namespace parimonde::kernel {

// Where an event's id, then its context, sit in a text buffer.
struct TextPlace {
  static constexpr std::uint32_t kNoContext = ~std::uint32_t{0};

  std::uint64_t at = 0;
  std::uint32_t event_size = 0;
  std::uint32_t context_size = kNoContext;

  bool has_context() const { return context_size != kNoContext; }
};

// One standing preference or tie: `first` and `second` read as higher/lower for a
// preference and as a/b (lower index first) for a tie, as in DirectRelation.
struct StandingRelation {
  using Assertion = DirectRelation::Assertion;

  Assertion assertion = Assertion::Preference;
  Source source = Source::USER;
  Index first = 0;
  Index second = 0;
  TextPlace texts;

  bool is_preference() const { return assertion == Assertion::Preference; }
  bool is_tie() const { return assertion == Assertion::Tie; }
  Index higher() const { return first; }
  Index lower() const { return second; }
  Index a() const { return first; }
  Index b() const { return second; }
};

// One candidate's standing in a graph, which names it by its index there: at a hundred
// thousand candidates a copy of every id costs more than the figures themselves.
struct CandidateStanding {
  std::uint64_t direct_comparisons = 0;  // its standing relations, every party's counted
  std::uint64_t unresolved = 0;          // other candidates whose relation to it is UNKNOWN
  bool in_conflict = false;              // a member of at least one conflict

  friend bool operator==(const CandidateStanding&, const CandidateStanding&) = default;
};

class StandingRelations {
 public:
  // Copies an event's id and context into the buffer.
  TextPlace keep(std::string_view event_id, std::optional<std::string_view> context);
  void reserve(std::size_t relations) { items_.reserve(relations); }
  void reserve_texts(std::size_t bytes) { texts_.reserve(bytes); }
  void push(StandingRelation r) { items_.push_back(r); }
  // Drops the relations and keeps the texts, for a graph listing its relations again.
  void clear_relations() { items_.clear(); }

  std::string_view event_id(const StandingRelation& r) const {
    return std::string_view(texts_).substr(r.texts.at, r.texts.event_size);
  }
  std::optional<std::string_view> context(const StandingRelation& r) const {
    if (!r.texts.has_context()) return std::nullopt;
    return std::string_view(texts_).substr(r.texts.at + r.texts.event_size, r.texts.context_size);
  }
  // The relation with its own copies of the texts; `candidates` are the graph's.
  DirectRelation direct(const StandingRelation& r,
                        const std::vector<CandidateId>& candidates) const;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const StandingRelation& operator[](std::size_t k) const { return items_[k]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  friend bool operator==(const StandingRelations& x, const StandingRelations& y);

 private:
  std::vector<StandingRelation> items_;
  std::string texts_;
};

}  // namespace parimonde::kernel
