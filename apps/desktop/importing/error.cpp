/*
 * Turns the errors of lower layers into ImportError and words the import's own fixed faults. The
 * four converting constructors keep the original error's code beside its sentence, while the
 * factories go through the public constructor and so carry InvalidArgument. Several factories
 * share a kind, so only the sentence tells, for example, a blank heading from a repeated field
 * name.
 */
#include "apps/desktop/importing/error.hpp"

#include <fmt/format.h>

#include "support/json.hpp"

namespace parimonde::desktop::importing {

// Delegates to the private constructor because the public one would replace the code with
// InvalidArgument.
ImportError::ImportError(const support::IoError& e)
    : ImportError(Kind::Io, code_of(e), e.message()) {}
ImportError::ImportError(const support::json::Error& e)
    : ImportError(Kind::Json, code_of(e), e.describe()) {}
ImportError::ImportError(const store::StoreError& e)
    : ImportError(Kind::Store, code_of(e), e.message()) {}
ImportError::ImportError(const support::RandomError& e)
    : ImportError(Kind::Random, code_of(e), e.message) {}

ImportError ImportError::too_large() {
  return {Kind::TooLarge, "That structured file is too large to import safely."};
}
ImportError ImportError::not_table() { return {Kind::NotTable, "Choose a .csv or .json file."}; }
ImportError ImportError::no_fields() {
  return {Kind::Fields, "No fields were found in that file."};
}
ImportError ImportError::blank_heading() {
  return {Kind::Fields, "Every CSV column needs a heading."};
}
ImportError ImportError::fields_not_unique() {
  return {Kind::Fields, "Field names must be unique."};
}
// The limit comes from the caller, so the sentence follows whatever bound was actually checked.
ImportError ImportError::too_many_records(std::uint64_t limit) {
  return {Kind::TooMany, fmt::format("This file has more than {} records.", limit)};
}
ImportError ImportError::not_an_array() {
  return {Kind::Shape, "JSON must contain one top-level array of candidate objects."};
}
ImportError ImportError::not_an_object() {
  return {Kind::Shape, "Every item in the JSON array must be an object."};
}
ImportError ImportError::no_commas() {
  return {Kind::Shape, "JSON records must be separated by commas."};
}
ImportError ImportError::no_name_field() {
  return {Kind::Names, "Choose the field that contains candidate names."};
}
// The number is printed as given, so a caller counting from 0 must add one first.
ImportError ImportError::no_name(std::uint64_t record, std::string_view field) {
  return {Kind::Names, fmt::format("Record {} has no value in {}.", record, field)};
}
ImportError ImportError::name_twice(std::string_view name) {
  return {Kind::Names, fmt::format("The candidate name {} appears more than once.", name)};
}
ImportError ImportError::too_few() {
  return {Kind::TooFew, "A comparison needs at least two named records."};
}

}  // namespace parimonde::desktop::importing
