// The Markdown report and the ranking CSV of one decision built through the store and the
// command log, byte for byte against the files beside this test, and of a decision
// without candidates. PARIMONDE_WRITE_GOLDEN=1 rewrites the files instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/desktop/export/tests/exporting_fixture.hpp"
#include "export/csv.hpp"
#include "export/markdown.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace ex = parimonde::exporting;
using store::model::AttributeValue;
using store::model::AttrValue;
using store::model::JudgementProvenance;
using store::model::Provenance;
using store::model::SideViewing;

void against_golden(const std::string& name, const std::string& bytes) {
  const std::string path = std::string(PARIMONDE_GOLDEN_DIR) + "/" + name;
  if (const char* write = std::getenv("PARIMONDE_WRITE_GOLDEN");
      write && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, golden) << name;
}

AttributeValue extracted(AttrValue value, Provenance provenance) {
  AttributeValue a;
  a.value = std::move(value);
  a.source = store::model::ValueSource::Extracted;
  a.provenance = std::move(provenance);
  return a;
}

Provenance on_sheet(std::string before, std::string quote, std::string after) {
  Provenance p;
  p.document = "/home/ann/flats/agents/prices.xlsx";
  p.sheet = "Rents 2026";
  p.span = {std::move(before), std::move(quote), std::move(after)};
  return p;
}

command::ImportedMedia media(const char* id, const char* path, store::model::MediaKind kind) {
  return {store::model::MediaId(id), path, kind, store::model::MediaRole::Primary, std::nullopt};
}

class Report : public testing::Exporting {
 protected:
  // Four flats ranked 1, [2-3] tied, 4, and an archived cottage never compared.
  void build_flats() {
    add_decision("dec-flats");
    run("UPDATE decisions SET name = ?1 WHERE id = 'dec-flats'",
        std::string("Flats in town: the *short* list"));

    Provenance scanned;
    scanned.document = "/home/ann/flats/scans/survey.pdf";
    scanned.page = 2;
    scanned.rect = store::model::FocalRegion{0.1f, 0.25f, 0.5f, 0.125f};
    scanned.picture = "/home/ann/.local/share/parimonde/pictures/ab12.png";
    scanned.confidence = 0.87f;
    scanned.span = {"Floor area:\n", "54 m²", " (approx.)"};
    auto area = extracted(AttrValue::number(54), scanned);
    area.review_state = store::model::ReviewState::Confirmed;

    command::Imported flat;
    flat.candidate = kernel::CandidateId("cand-a");
    flat.title = "Flat 3B";
    flat.subtitle = "Top floor, #3B";
    flat.media = {
        media("m-a1", "/home/ann/flats/Flat 3B/photos/kitchen.jpg", store::model::MediaKind::Image),
        media("m-a2", "/home/ann/flats/Flat 3B/tour.mp4", store::model::MediaKind::Video)};
    flat.attributes = {
        {"floor_area", area},
        {"rent",
         extracted(AttrValue::currency(120000, "GBP"), on_sheet("Flat 3B,", "£1,200", ",monthly"))},
    };
    command::Imported house;
    house.candidate = kernel::CandidateId("cand-b");
    house.title = "Maple House";
    house.media = {media("m-b1", "/tmp/x/plan.pdf", store::model::MediaKind::Document)};
    AttributeValue garden;
    garden.value = AttrValue::boolean(true);
    house.attributes = {
        {"garden", garden},
        {"rent", extracted(AttrValue::currency(125000, "GBP"),
                           on_sheet("Maple House,", "£1,250", ",monthly"))},
    };
    commit("dec-flats", command::Import{{flat, house}, {}});
    commit("dec-flats", command::OverrideAttribute{kernel::CandidateId("cand-b"), "rent",
                                                   AttrValue::currency(115000, "GBP")});

    add_candidate("dec-flats", "cand-c", "The Old Mill");
    AttributeValue typed;
    typed.value = AttrValue::text("£1,100 | bills & water\nincluded");
    typed.source = store::model::ValueSource::Imported;
    typed.source_ref = "C:\\agents\\mill.txt";
    commit("dec-flats", command::SetAttribute{kernel::CandidateId("cand-c"), "rent", typed});
    commit("dec-flats",
           command::UpdateCandidate{kernel::CandidateId("cand-c"), "The Old Mill", std::nullopt,
                                    "1. quiet street\n- near the station & shops", std::nullopt});
    add_candidate("dec-flats", "cand-d", "Riverside_2 <loft>");
    add_candidate("dec-flats", "cand-e", "Cottage");
    commit("dec-flats", command::SetArchived{kernel::CandidateId("cand-e"), true});

    judge("dec-flats", "ev-1", "cand-a", "cand-b", "cand-a");
    provenance("ev-1",
               {SideViewing{"A", kernel::CandidateId("cand-a"), 1.0, {}},
                SideViewing{"B", kernel::CandidateId("cand-b"), 0.3, {}}},
               {}, std::nullopt, "cand-a");
    judge("dec-flats", "ev-2", "cand-b", "cand-c", std::nullopt, kernel::Source::JUDGED_IN_PLACE,
          "", true);
    provenance("ev-2", {},
               {{kernel::CandidateId("cand-c"), store::model::MediaId("m-c"), 1000, 90000}},
               std::nullopt, "cand-c");
    judge("dec-flats", "ev-3", "cand-c", "cand-d", "cand-c", kernel::Source::AI_SUGGESTED,
          "Evaluator");
    auto consumed = support::json::parse(R"({"candidates":["cand-c","cand-d"],"blob_count":3})");
    ASSERT_TRUE(consumed);
    provenance("ev-3", {}, {}, consumed->take_root());
    note("dec-flats", "note-1", "cand-b", "cand-a", "The kitchen in\nFlat 3B is *bigger*.", "", 10);
    note("dec-flats", "note-2", "cand-a", "cand-b", "- Garden matters more", "Sam", 20);
  }

  void render(const std::string& decision, const std::string& name, const std::string& stem) {
    Read r = read(decision);
    // The pipeline marks media whose files are gone and names the owner.
    for (auto& c : r.candidates)
      for (auto& m : c.media) m.missing = m.path.ends_with(".mp4");
    r.record.owner = "Ann";
    const ex::ExportInput input{.name = name,
                                .ranking = r.ranking,
                                .candidates = r.candidates,
                                .generated = "27 December 2026",
                                .record = &r.record};
    against_golden(stem + ".md", ex::markdown(input));
    against_golden(stem + ".csv", ex::ranking_csv(input));
  }
};

TEST_F(Report, OfAFixtureDecision) {
  build_flats();
  render("dec-flats", "Flats in town: the *short* list", "flats");
}

TEST_F(Report, OfADecisionWithoutCandidates) {
  add_decision("dec-empty");
  render("dec-empty", "name of dec-empty", "empty");
}

}  // namespace
}  // namespace parimonde::desktop::exporting
