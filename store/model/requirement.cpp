/*
 * Writes and reads the requirements set on a decision's candidates, and checks a list against the
 * rules that reading does not enforce. A text passes through the list, requirement and test
 * readers in turn, each handing its first error upwards. Validation is a separate step on the
 * finished list, so a list can be read without being valid; it yields a fault code, which sentence
 * turns into words for a person.
 */
#include "store/model/requirement.hpp"

#include <cmath>
#include <set>
#include <unordered_set>

#include "store/model/members.hpp"
#include "support/white_space.hpp"

namespace parimonde::store::model {

namespace {

template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

constexpr auto R = Presence::Required;
constexpr auto O = Presence::Optional;

// Checks the shape only, not whether such a currency exists. "GBP" passes; "gbp", "GBPX" and an
// absent code do not.
bool is_currency_code(const std::optional<std::string>& code) {
  if (!code || code->size() != 3) return false;
  for (char c : *code)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

void write(json::Writer& w, const RequirementTest& t) {
  w.begin_object();
  w.key("op");
  write_token(w, t.op);
  w.key("amount").number(t.amount);
  w.key("unit");
  write_token(w, t.unit);
  w.key("currency").optional(t.currency);
  w.end_object();
}

void write(json::Writer& w, const Requirement& r) {
  w.begin_object();
  w.key("id").string(r.id);
  w.key("key").string(r.key);
  w.key("rule").string(r.rule);
  w.key("marks");
  write(w, r.marks);
  w.key("test").optional(r.test);
  w.end_object();
}

void write(json::Writer& w, const Requirements& list) {
  w.begin_array();
  for (const auto& r : list) write(w, r);
  w.end_array();
}

std::string json_text(const Requirements& list) { return json::text_of(list); }

json::Result<RequirementTest> read_requirement_test(const json::Value& v) {
  RequirementTest t;
  auto read = read_members(v, "struct RequirementTest",
                           {{"op", R, into(t.op, read_token<RuleOp>)},
                            {"amount", R, into(t.amount, json::as_f64)},
                            {"unit", R, into(t.unit, read_token<RuleUnit>)},
                            {"currency", O, into_optional(t.currency, json::as_string)}});
  if (!read) return fail<RequirementTest>(std::move(read.error()));
  return t;
}

json::Result<Requirement> read_requirement(const json::Value& v) {
  Requirement r;
  // The order of the required entries matters: with several of them missing, the first in this
  // table is the one named.
  auto read = read_members(v, "struct Requirement",
                           {{"id", R, into(r.id, json::as_string)},
                            {"key", R, into(r.key, json::as_string)},
                            {"rule", R, into(r.rule, json::as_string)},
                            {"marks", O, into(r.marks, read_marks)},
                            {"test", O, into_optional(r.test, read_requirement_test)}});
  if (!read) return fail<Requirement>(std::move(read.error()));
  return r;
}

json::Result<Requirements> read_requirements(const json::Value& v) {
  return read_list(v, read_requirement);
}

json::Result<Requirements> parse_requirements(std::string_view text) {
  return json::read_text(text, read_requirements);
}

// The views point at string literals, so they stay valid after the call. The switch has no
// default, which lets a compiler warn when a new fault has no sentence; the empty result below is
// for a value outside the enumerators.
std::string_view sentence(RequirementFault fault) {
  switch (fault) {
    case RequirementFault::MissingRuleOrKey:
      return "a requirement needs a rule and a fact to check it against";
    case RequirementFault::SharedId:
      return "two requirements share an id";
    case RequirementFault::NegativeAmount:
      return "a requirement's amount has to be a number of zero or more";
    case RequirementFault::CurrencyMismatch:
      return "an amount of money needs its currency, and nothing else does";
    case RequirementFault::MarkedTwice:
      return "a candidate is marked twice against one requirement";
  }
  return {};
}

support::Result<void, RequirementFault> validate_requirements(std::span<const Requirement> list) {
  // Holds views of the ids, not copies, which works because the list outlives the set and is not
  // changed here.
  std::unordered_set<std::string_view> ids;
  for (const Requirement& r : list) {
    if (support::trim_white(r.rule).empty() || support::trim_white(r.key).empty())
      return std::unexpected(RequirementFault::MissingRuleOrKey);
    // insert reports false in second when the id was already there. An empty id gets no special
    // treatment: one is accepted, a second counts as shared.
    if (!ids.insert(r.id).second) return std::unexpected(RequirementFault::SharedId);
    if (r.test) {
      // The finite check is needed beside the comparison, because NaN < 0 is false and NaN would
      // otherwise pass.
      if (!std::isfinite(r.test->amount) || r.test->amount < 0)
        return std::unexpected(RequirementFault::NegativeAmount);
      // Compares two truths. MONEY with "GBP" is true against true and passes; MONEY with no
      // currency is true against false, and NUMBER with "GBP" is false against true, so both are
      // faults.
      if ((r.test->unit == RuleUnit::Money) != is_currency_code(r.test->currency))
        return std::unexpected(RequirementFault::CurrencyMismatch);
    }
    // A fresh set for each requirement, so a candidate may be marked once against every
    // requirement but not twice against the same one.
    std::set<std::string_view> marked;
    for (const auto& [candidate, verdict] : r.marks)
      if (!marked.insert(candidate.view()).second)
        return std::unexpected(RequirementFault::MarkedTwice);
  }
  return {};
}

}  // namespace parimonde::store::model
