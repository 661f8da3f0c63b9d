// The Markdown report, the ranking CSV and the print page of one decision built through the
// store and the command log, with pictures made here, byte for byte against the files beside
// this test, and of a decision without candidates. PARIMONDE_WRITE_GOLDEN=1 rewrites the
// files instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "apps/desktop/export/tests/exporting_fixture.hpp"
#include "export/csv.hpp"
#include "export/markdown.hpp"
#include "export/print_page.hpp"
#include "export/tests/png_bytes.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace ex = parimonde::exporting;
using parimonde::exporting::testing::png_ramp;
using store::model::AttributeValue;
using store::model::AttrValue;
using store::model::JudgementProvenance;
using store::model::Provenance;
using store::model::SideViewing;
using testing::against_golden;

// Sets the source and the provenance together, so a value marked Extracted in this test also
// carries the place it was read from.
AttributeValue extracted(AttrValue value, Provenance provenance) {
  AttributeValue a;
  a.value = std::move(value);
  a.source = store::model::ValueSource::Extracted;
  a.provenance = std::move(provenance);
  return a;
}

// Cites a spreadsheet by sheet name and quoted span alone. Page, box and picture stay unset, in
// contrast to off_page, so both kinds of citation reach the three outputs.
Provenance on_sheet(std::string before, std::string quote, std::string after) {
  Provenance p;
  p.document = "/home/ann/flats/agents/prices.xlsx";
  p.sheet = "Rents 2026";
  p.span = {std::move(before), std::move(quote), std::move(after)};
  return p;
}

command::ImportedMedia media(const char* id, std::string path, store::model::MediaKind kind,
                             store::model::MediaRole role = store::model::MediaRole::Primary) {
  return {store::model::MediaId(id), std::move(path), kind, role, std::nullopt};
}

// The explicit length 4 keeps the leading zero bytes, which would otherwise end the literal at
// once. The size field agrees with the whole: 4 + 8 + 12 = 24 = 0x18.
std::string heic() { return std::string("\0\0\0\x18", 4) + "ftypheic" + std::string(12, '\x01'); }

// Builds the decision through commits in build_flats, then render reads it back and compares three
// outputs. Each test gets its own fixture, so nothing carries over from one decision to the other.
class Report : public testing::Exporting {
 protected:
  // Creates missing parent folders first, since opening an output stream does not. The temporary
  // stream is closed at the end of its statement, so the bytes are in the file before the path is
  // handed out.
  std::string picture(const std::string& name, const std::string& bytes) {
    const auto path = pictures / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // A value read off page picture `page` of the survey.
  AttributeValue off_page(const std::string& page, const char* quote) {
    // Document, page and box are the same for each caller; only the picture and the quote vary.
    // The quote doubles as the value's text, so "61 m²" is stored as text here, while the first
    // flat's area is the number 54.
    Provenance p;
    p.document = "/home/ann/flats/scans/survey.pdf";
    p.page = 3;
    p.rect = store::model::FocalRegion{0.5f, 0.5f, 0.25f, 0.125f};
    p.picture = page;
    p.span = {"Survey: ", quote, ""};
    return extracted(AttrValue::text(quote), p);
  }

  // Four flats ranked 1, [2-3] tied, 4, and an archived cottage never compared. Their
  // values cite one scanned page three times, and pages that are missing, in a format read
  // nowhere here, and too large for what is left of the budget.
  void build_flats() {
    add_decision("dec-flats");
    // The asterisks are Markdown emphasis marks, so the title tests how a name with markup
    // characters is written out.
    run("UPDATE decisions SET name = ?1 WHERE id = 'dec-flats'",
        std::string("Flats in town: the *short* list"));

    Provenance scanned;
    scanned.document = "/home/ann/flats/scans/survey.pdf";
    scanned.page = 2;
    scanned.rect = store::model::FocalRegion{0.1f, 0.25f, 0.5f, 0.125f};
    // The path is kept because the floor areas of cand-a, cand-b and cand-c all cite it. One file
    // behind three citations is what the budget in OfAFixtureDecision counts on.
    const std::string page = picture("scans/p2.png", png_ramp(8, 10));
    scanned.picture = page;
    scanned.confidence = 0.87f;
    // The line break in the text before the quote and the brackets after it put awkward characters
    // on both sides of the cited words.
    scanned.span = {"Floor area:\n", "54 m²", " (approx.)"};
    auto area = extracted(AttrValue::number(54), scanned);
    area.review_state = store::model::ReviewState::Confirmed;

    command::Imported flat;
    flat.candidate = kernel::CandidateId("cand-a");
    flat.title = "Flat 3B";
    flat.subtitle = "Top floor, #3B";
    // The image exists on disk; the video is only a path, which render later marks as missing.
    flat.media = {
        media("m-a1", picture("flats/Flat 3B/photos/kitchen.png", png_ramp(6, 4)),
              store::model::MediaKind::Image),
        media("m-a2", "/home/ann/flats/Flat 3B/tour.mp4", store::model::MediaKind::Video)};
    flat.attributes = {
        {"floor_area", area},
        {"rent",
         extracted(AttrValue::currency(120000, "GBP"), on_sheet("Flat 3B,", "£1,200", ",monthly"))},
    };
    command::Imported house;
    house.candidate = kernel::CandidateId("cand-b");
    house.title = "Maple House";
    house.media = {
        media("m-b1", "/tmp/x/plan.pdf", store::model::MediaKind::Document),
        media("m-b2", picture("maple/front.heic", heic()), store::model::MediaKind::Image),
        media("m-b3", "/tmp/x/walk.ogg", store::model::MediaKind::Audio,
              store::model::MediaRole::Context)};
    // Neither source nor provenance is set, so this value goes through the outputs without a
    // citation.
    AttributeValue garden;
    garden.value = AttrValue::boolean(true);
    house.attributes = {
        {"floor_area", off_page(page, "61 m²")},
        {"garden", garden},
        {"rent", extracted(AttrValue::currency(125000, "GBP"),
                           on_sheet("Maple House,", "£1,250", ",monthly"))},
    };
    commit("dec-flats", command::Import{{flat, house}, {}});
    // Has to follow the import that creates cand-b and its rent. Amounts are in pence: the import
    // gave 125000 for the quoted £1,250, and the override puts 115000, or £1,150, in its place.
    commit("dec-flats", command::OverrideAttribute{kernel::CandidateId("cand-b"), "rent",
                                                   AttrValue::currency(115000, "GBP")});

    add_candidate("dec-flats", "cand-c", "The Old Mill");
    AttributeValue typed;
    // One value with trouble for each format: the bar separates Markdown table cells, the
    // ampersand is special in HTML, and the line break matters to a table row as well as to a CSV
    // field.
    typed.value = AttrValue::text("£1,100 | bills & water\nincluded");
    typed.source = store::model::ValueSource::Imported;
    typed.source_ref = "C:\\agents\\mill.txt";
    commit("dec-flats", command::SetAttribute{kernel::CandidateId("cand-c"), "rent", typed});
    commit("dec-flats", command::SetAttribute{kernel::CandidateId("cand-c"), "floor_area",
                                              off_page(page, "70 m²")});
    // Both lines would start a list in Markdown, the first as "1." and the second as "-", if
    // written out as they stand.
    commit("dec-flats",
           command::UpdateCandidate{kernel::CandidateId("cand-c"), "The Old Mill", std::nullopt,
                                    "1. quiet street\n- near the station & shops", std::nullopt});
    // The underscore matters to Markdown, the angle brackets to HTML, where "<loft>" would read as
    // a tag.
    add_candidate("dec-flats", "cand-d", "Riverside's_2 <loft>");
    // The list is built before the first commit, so the two files made by picture exist by then.
    // The path of gone.png is put together without that call, which is why no such file exists.
    for (const auto& [key, file] :
         {std::pair("balcony", picture("scans/p7.heic", heic())),
          std::pair("floor_area", (pictures / "scans/gone.png").string()),
          std::pair("parking", picture("scans/p9.png", png_ramp(60, 60)))})
      commit("dec-flats",
             command::SetAttribute{kernel::CandidateId("cand-d"), key, off_page(file, "yes")});
    add_candidate("dec-flats", "cand-e", "Cottage");
    commit("dec-flats", command::SetArchived{kernel::CandidateId("cand-e"), true});

    // The three judgements make the order: cand-a beats cand-b, cand-b and cand-c tie, cand-c
    // beats cand-d. That gives 1, [2-3] and 4.
    judge("dec-flats", "ev-1", "cand-a", "cand-b", "cand-a");
    provenance("ev-1",
               {SideViewing{"A", kernel::CandidateId("cand-a"), 1.0, {}},
                SideViewing{"B", kernel::CandidateId("cand-b"), 0.3, {}}},
               {}, std::nullopt, "cand-a");
    // No winner is given, which makes this the tie behind the shared places 2 and 3.
    judge("dec-flats", "ev-2", "cand-b", "cand-c", std::nullopt, kernel::Source::JUDGED_IN_PLACE,
          "", true);
    provenance("ev-2", {},
               {{kernel::CandidateId("cand-c"), store::model::MediaId("m-c"), 1000, 90000}},
               std::nullopt, "cand-c");
    judge("dec-flats", "ev-3", "cand-c", "cand-d", "cand-c", kernel::Source::AI_SUGGESTED,
          "Evaluator");
    // ASSERT_TRUE below returns from the enclosing function on failure, so build_flats has to
    // return void.
    auto consumed = support::json::parse(R"({"candidates":["cand-c","cand-d"],"blob_count":3})");
    ASSERT_TRUE(consumed);
    provenance("ev-3", {}, {}, consumed->take_root());
    // The two notes name the same pair in opposite order, one without an author and one with.
    // Their texts bring a line break, emphasis marks and a leading list dash.
    note("dec-flats", "note-1", "cand-b", "cand-a", "The kitchen in\nFlat 3B is *bigger*.", "", 10);
    note("dec-flats", "note-2", "cand-a", "cand-b", "- Garden matters more", "Sam", 20);
  }

  // The budget of the page: the kitchen and the survey page, and no more.
  void render(const std::string& decision, const std::string& name, const std::string& stem,
              ex::Budget budget = {}) {
    // The changes below are made to what was read, after the store is done with it. That is how a
    // box with NaN and a value of 1.5, beyond the 0 to 1 of the other boxes, can get into the
    // input.
    Read r = read(decision);
    // The pipeline marks media whose files are gone and names the owner.
    for (auto& c : r.candidates) {
      // Sets the flag for each medium from its ending alone. The plan and the walk under /tmp/x
      // therefore count as present although this test never writes them.
      for (auto& m : c.media) m.missing = m.path.ends_with(".mp4");
      // A box no stored record can hold: a number that is not one.
      for (auto& [key, value] : c.attributes)
        if (c.id.text() == "cand-a" && key == "floor_area")
          value.provenance->rect =
              store::model::FocalRegion{0.1f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    }
    r.record.owner = "Ann";
    // The path has to equal that of m-b3, the one audio medium, for the levels to be matched to
    // it.
    const std::vector<std::pair<std::string, std::vector<float>>> analyses{
        {"/tmp/x/walk.ogg", {0.0f, 0.5f, 1.0f, 0.25f}}};
    // One input feeds all three writers, so their outputs describe the same state. The fixed text
    // for the generation day keeps the files the same on each run. The input points at r.record,
    // so r must outlive the calls.
    const ex::ExportInput input{.name = name,
                                .ranking = r.ranking,
                                .candidates = r.candidates,
                                .analyses = analyses,
                                .generated = "27 December 2026",
                                .record = &r.record};
    against_golden(stem + ".md", ex::markdown(input));
    against_golden(stem + ".csv", ex::ranking_csv(input));
    // The budget goes to the print page alone; the Markdown and CSV writers take none.
    against_golden(stem + ".html", ex::print_html(input, budget));
  }

  support::testing::TempFolder pictures;
};

TEST_F(Report, OfAFixtureDecision) {
  build_flats();
  ex::Budget budget;
  // The sum counts the survey page once although three values cite it. The 100 left over is meant
  // to be too little for the 60 by 60 picture of cand-d.
  budget.remaining =
      ex::base64_cost(png_ramp(6, 4).size()) + ex::base64_cost(png_ramp(8, 10).size()) + 100;
  render("dec-flats", "Flats in town: the *short* list", "flats", budget);
}

// Nothing is added after the decision itself, so the writers meet an empty ranking and an empty
// candidate list, with the default budget.
TEST_F(Report, OfADecisionWithoutCandidates) {
  add_decision("dec-empty");
  render("dec-empty", "name of dec-empty", "empty");
}

}  // namespace
}  // namespace parimonde::desktop::exporting
