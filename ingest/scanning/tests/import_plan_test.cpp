/*
 * Checks how the JSON choice of an import layout is read, by turning each result into a short line
 * of text and comparing it with a table. Accepted values appear as their tokens, refusals as
 * "refused" and the message.
 */
#include "ingest/scanning/import_plan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::ingest {
namespace {

std::string read(const std::string& text) {
  auto r = support::json::read_text(text, read_import_as);
  if (!r) return "refused " + r.error().message;
  std::string out = std::string(store::model::token(r->layout));
  // `text` belongs to the flat layout alone. With "stems" even the value "nonsense" is accepted,
  // so it is not shown here.
  if (r->layout == ImportAs::Layout::Flat) out += " " + std::string(store::model::token(r->text));
  return out;
}

TEST(ImportPlan, ReadsTheThreeLayoutsAndRefusesTheRest) {
  struct Case {
    std::string json, shown;
  } cases[] = {
      {R"({"layout":"flat","text":"candidates"})", "flat candidates"},
      {R"({"text":"sources","layout":"flat","extra":1})", "flat sources"},
      {R"({"layout":"folders"})", "folders"},
      {R"({"layout":"stems","text":"nonsense"})", "stems"},
      {R"({"layout":"flat"})", "refused missing field `text`"},
      {R"({"layout":"flat","text":"Candidates"})",
       "refused unknown variant `Candidates`, expected `candidates` or `sources`"},
      {R"({"layout":"tree"})",
       "refused unknown variant `tree`, expected one of `flat`, `folders`, `stems`"},
      {R"({"text":"candidates"})", "refused missing field `layout`"},
      {R"("flat")",
       "refused invalid type: string \"flat\", expected internally tagged enum ImportAs"},
  };
  // The second row puts `text` before `layout`: the reader must not depend on the tag coming
  // first.
  for (const auto& c : cases) {
    std::string got = read(c.json);
    // Refusals carry the position in the text after the sentence.
    EXPECT_EQ(got.substr(0, c.shown.size()), c.shown) << c.json;
  }
}

}  // namespace
}  // namespace parimonde::ingest
