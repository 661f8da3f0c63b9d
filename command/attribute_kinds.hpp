// The kinds that change one candidate's attributes, identified by candidate and key.
#pragma once

#include <string>
#include <string_view>

#include "kernel/ids.hpp"
#include "store/model/attr_value.hpp"
#include "store/model/attribute_value.hpp"

namespace parimonde::command {

// Writes the whole record under the key: nothing of an earlier record survives.
struct SetAttribute {
  static constexpr std::string_view kOp = "set_attribute";
  kernel::CandidateId candidate;
  std::string key;
  store::model::AttributeValue value;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("key", s.key);
    v.req("value", s.value);
  }
  friend bool operator==(const SetAttribute&, const SetAttribute&) = default;
};

// A person's value over the read one, which stays beside it.
struct OverrideAttribute {
  static constexpr std::string_view kOp = "override_attribute";
  kernel::CandidateId candidate;
  std::string key;
  store::model::AttrValue value;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("key", s.key);
    v.req("value", s.value);
  }
  friend bool operator==(const OverrideAttribute&, const OverrideAttribute&) = default;
};

struct RemoveAttribute {
  static constexpr std::string_view kOp = "remove_attribute";
  kernel::CandidateId candidate;
  std::string key;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("key", s.key);
  }
  friend bool operator==(const RemoveAttribute&, const RemoveAttribute&) = default;
};

struct SetReviewState {
  static constexpr std::string_view kOp = "set_review_state";
  kernel::CandidateId candidate;
  std::string key;
  store::model::ReviewState state = store::model::ReviewState::Unreviewed;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("key", s.key);
    v.req("state", s.state);
  }
  friend bool operator==(const SetReviewState&, const SetReviewState&) = default;
};

// [key, state] entries applied in order; a key may stand more than once.
struct SetReviewStateEach {
  static constexpr std::string_view kOp = "set_review_state_each";
  kernel::CandidateId candidate;
  store::model::ReviewStateList states;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("states", s.states);
  }
  friend bool operator==(const SetReviewStateEach&, const SetReviewStateEach&) = default;
};

}  // namespace parimonde::command
