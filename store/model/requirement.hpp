// Requirement: a hard constraint on a decision's candidates (an attribute key, a rule in
// words, an optional machine-checkable test and the marks a person gave), its JSON form,
// and the checks a list must pass before it is set.
//
// JSON form, compact, every key always written in this order:
//   {"id":…,"key":…,"rule":…,"marks":[[candidate,"PASSES"|"FAILS"]…],"test":{…}|null}
//   test: {"op":RuleOp,"amount":number,"unit":RuleUnit,"currency":string|null}
// A list is an array of such objects in list order. The same form is stored, carried in
// commands and views, and received from the interface.
//
// Reading (members.hpp): "id", "key" and "rule" required strings (the first missing named
// in that order); "marks" may be missing (no marks) but not null; "test" missing or null
// is no test; in a test "op", "amount" and "unit" are required, "amount" any JSON number,
// "currency" missing or null for none. Tokens match byte for byte; unknown keys are
// skipped; one bad element makes the whole list unreadable. The readers do not check the
// list's invariants; `validate_requirements` does, for the command that sets the list.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/model/codec.hpp"
#include "store/model/verdicts.hpp"

namespace parimonde::store::model {

// The machine-checkable form of a rule: the candidate's figure compared with `amount`.
struct RequirementTest {
  RuleOp op = RuleOp::Under;
  double amount = 0;
  RuleUnit unit = RuleUnit::Number;
  std::optional<std::string> currency;  // the ISO 4217 code of a MONEY amount
  bool operator==(const RequirementTest&) const = default;
};

struct Requirement {
  std::string id;    // unique within its decision's list
  std::string key;   // the attribute key of the fact checked
  std::string rule;  // the rule in words, as the user reads it
  Marks marks;       // a candidate without a mark is unmarked
  std::optional<RequirementTest> test;
  bool operator==(const Requirement&) const = default;
};

using Requirements = std::vector<Requirement>;

void write(json::Writer& w, const RequirementTest& t);
void write(json::Writer& w, const Requirement& r);
void write(json::Writer& w, const Requirements& list);
std::string json_text(const Requirements& list);

json::Result<RequirementTest> read_requirement_test(const json::Value& v);
json::Result<Requirement> read_requirement(const json::Value& v);
json::Result<Requirements> read_requirements(const json::Value& v);
// A stored list: one array and nothing but white space after it.
json::Result<Requirements> parse_requirements(std::string_view text);

// The first breach of a list's invariants, in the order the checks run.
enum class RequirementFault {
  MissingRuleOrKey,  // rule or key holds only white space
  SharedId,
  NegativeAmount,  // not finite, or below zero
  CurrencyMismatch,
  MarkedTwice,
};

// "a requirement needs a rule and a fact to check it against", "two requirements share an
// id", "a requirement's amount has to be a number of zero or more", "an amount of money
// needs its currency, and nothing else does", "a candidate is marked twice against one
// requirement".
std::string_view sentence(RequirementFault fault);

// Checks each requirement in list order, and for each: rule and key hold a character that
// is not Unicode white space; its id is not that of an earlier requirement (bytes
// compared); a test's amount is finite and not below zero; a test's unit is MONEY exactly
// when its currency is three letters A-Z; no candidate is marked twice. Pure; whether a
// marked candidate exists is not checked.
support::Result<void, RequirementFault> validate_requirements(std::span<const Requirement> list);

}  // namespace parimonde::store::model
