/*
 * Turns the JSON of a folder-import plan into typed values: the layout tag is read first and
 * decides whether a text treatment is looked for, and the first error met goes back to the caller
 * unchanged.
 */
#include "ingest/scanning/import_plan.hpp"

#include <utility>

namespace parimonde::ingest {
namespace json = support::json;
using store::model::read_token;

json::Result<Treatment> read_treatment(const json::Value& v) { return read_token<Treatment>(v); }

json::Result<ImportAs> read_import_as(const json::Value& v) {
  auto fields = json::Fields::of(v, "internally tagged enum ImportAs");
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto tag = fields->require("layout");
  if (!tag) return std::unexpected(std::move(tag.error()));
  auto layout = read_token<ImportAs::Layout>(**tag);
  if (!layout) return std::unexpected(std::move(layout.error()));
  ImportAs plan{*layout, Treatment::Candidates};
  // The other layouts never look at "text": {"layout":"stems","text":"x"} reads as Stems with the
  // default Candidates.
  if (plan.layout == ImportAs::Layout::Flat) {
    auto text = fields->require("text");
    if (!text) return std::unexpected(std::move(text.error()));
    auto treatment = read_treatment(**text);
    if (!treatment) return std::unexpected(std::move(treatment.error()));
    plan.text = *treatment;
  }
  return plan;
}

}  // namespace parimonde::ingest
