// The decision view of a stored decision: its keys and orders, what it leaves out for
// archived candidates, the media facts and citations it changes in its copy only, and
// the sentences of its failures; the answer to a page that holds a view, and the change
// since it.
#include "apps/desktop/decisions/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "apps/desktop/decisions/next_question.hpp"
#include "kernel/graph.hpp"
#include "store/attributes.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/media.hpp"
#include "store/tests/workspace.hpp"
#include "support/fnv.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::decisions {
namespace {

namespace json = support::json;
using kernel::CandidateId;

std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

kernel::PreferenceEvent preferring(const std::string& id, const std::string& winner,
                                   const std::string& loser) {
  kernel::PreferenceEvent e;
  e.id = kernel::EventId(id);
  e.left = CandidateId(std::min(winner, loser));
  e.right = CandidateId(std::max(winner, loser));
  e.outcome = kernel::Outcome::preferred(CandidateId(winner));
  return e;
}

// Two active candidates and an archived one, the archived one in a judgement of its own;
// c-a has a file on disk and one that was deleted, and an overridden price.
class View : public store::testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    for (const char* id : {"c-b", "c-a", "c-z"}) add_candidate("dec-1", id);
    run("UPDATE candidates SET created_at = 10, updated_at = 20");
    ASSERT_TRUE(store::Candidates(store()).set_archived("c-z", true));
    run("UPDATE candidates SET updated_at = 20");
    record(preferring("ev-1", "c-a", "c-b"));
    record(preferring("ev-2", "c-z", "c-a"));

    present = files.file("present.txt");
    std::ofstream(present) << "12345";
    gone = files.file("gone.txt");
    add_media("m-1", "c-a", present, "IMAGE", 0);
    add_media("m-2", "c-a", gone, "DOCUMENT", 1);

    store::model::AttributeValue price;
    price.value = store::model::AttrValue::text("£740");
    price.source = store::model::ValueSource::Extracted;
    price.source_ref = "page 2";
    price.confidence = 0.5;
    price.provenance = store::model::Provenance{"/docs/a.pdf", {}, 2, {}, {}, {}, {"", "£740", ""}};
    ASSERT_TRUE(store::Attributes(store()).set_attribute("c-a", "price", price));
    ASSERT_TRUE(store::Attributes(store()).override_attribute(
        "c-a", "price", store::model::AttrValue::text("£700")));
    ASSERT_TRUE(store::Attributes(store()).set_attribute("c-b", "price", price));
  }

  void record(const kernel::PreferenceEvent& e,
              const std::optional<kernel::Outcome>& expectation = std::nullopt) {
    auto ok = store::History(store()).record_preference("dec-1", e, expectation);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  void add_media(const std::string& id, const std::string& candidate, const std::string& path,
                 const std::string& kind, int position,
                 const std::optional<std::string>& checksum = std::nullopt, int missing = 0) {
    run("INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, focal_json, "
        "missing, position, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'PRIMARY', NULL, ?6, ?7, 1)",
        id, candidate, path, checksum, kind, missing, position);
  }

  json::Value view_json(const std::string& decision = "dec-1",
                        const std::optional<std::filesystem::path>& previews = std::nullopt) {
    auto view = read_decision_view(store(), decision, previews);
    EXPECT_TRUE(view) << view.error().message();
    if (!view) return {};
    auto parsed = json::parse(json_text(*view));
    EXPECT_TRUE(parsed);
    return parsed->take_root();
  }

  std::string refusal(const std::string& decision) {
    auto view = read_decision_view(store(), decision, std::nullopt);
    return view ? "a view" : view.error().message();
  }

  store::testing::TempDir files;
  std::string present;
  std::string gone;
};

TEST_F(View, KeysInOrderAndTheArchivedCandidateListedButNotRanked) {
  const json::Value v = view_json();
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{"name", "workspace", "candidates", "ranking", "next_question",
                                      "has_conflicts", "crosschecks",
                                      "counterbalancing", "pairing", "card_keys", "dimensions",
                                      "requirements", "criterion", "criterion_version"}));
  EXPECT_EQ(v["name"], "name of dec-1");
  EXPECT_EQ(v["workspace"], "Parimonde");

  ASSERT_EQ(v["candidates"].size(), 3u);
  std::vector<std::string> ids;
  for (const auto& c : v["candidates"]) ids.push_back(c["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"c-a", "c-b", "c-z"}));
  const json::Value& a = v["candidates"][0];
  // No variant group: its null is not sent.
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"id", "title", "subtitle", "notes", "content",
                                                  "status", "archived", "eligibility", "tags",
                                                  "attributes", "media", "blocks", "created_at",
                                                  "updated_at", "standing"}));
  EXPECT_EQ(json::write(a["status"]), R"("INBOX")");
  EXPECT_EQ(json::write(a["eligibility"]), R"("UNKNOWN")");
  EXPECT_EQ(a["created_at"], 10);
  EXPECT_EQ(a["updated_at"], 20);
  EXPECT_EQ(v["candidates"][2]["archived"], true);

  // The archived candidate is in no row, standing or question, and its judgement is not
  // in the graph. Rows name members by their places in "candidates".
  EXPECT_EQ(json::write(v["ranking"]["rows"]),
            R"([{"from":1,"to":1,"kind":"RESOLVED","members":[0]},)"
            R"({"from":2,"to":2,"kind":"RESOLVED","members":[1]}])");
  EXPECT_EQ(v["ranking"]["stats"]["direct_relations"], 1);
  EXPECT_EQ(json::write(v["candidates"][0]["standing"]),
            R"({"direct_comparisons":1,"unresolved":0,"in_conflict":false})");
  EXPECT_EQ(json::write(v["candidates"][1]["standing"]),
            R"({"direct_comparisons":1,"unresolved":0,"in_conflict":false})");
  EXPECT_TRUE(v["candidates"][2]["standing"].is_null());
  EXPECT_TRUE(v["next_question"].is_null());  // everything between the two is known
  EXPECT_EQ(v["has_conflicts"], false);

  // Nothing answered on an inferred pair, nothing with a side recorded, no settings.
  EXPECT_EQ(json::write(v["crosschecks"]),
            R"({"asked":0,"matched":0,"reversed":0,"equal":0,"skipped":0,"disagreements":[]})");
  EXPECT_EQ(json::write(v["counterbalancing"]),
            R"({"counterbalanced":0,"decided":0,"position_a_wins":0})");
  EXPECT_EQ(json::write(v["pairing"]), "[]");
  EXPECT_EQ(json::write(v["card_keys"]), "[]");
  EXPECT_EQ(json::write(v["dimensions"]), "[]");
  EXPECT_EQ(json::write(v["requirements"]), "[]");
  EXPECT_TRUE(v["criterion"].is_null());
  EXPECT_EQ(v["criterion_version"], 1);
}

TEST_F(View, MediaAsOnDiskAndOverriddenValuesWithoutCitationsInTheCopyOnly) {
  json::Value v = view_json();
  const json::Value& media = v["candidates"][0]["media"];
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(keys_of(media[0]),
            (std::vector<std::string>{"id", "path", "checksum", "kind", "role", "focal_region",
                                      "missing", "size_bytes", "preview"}));
  EXPECT_EQ(media[0]["missing"], false);
  EXPECT_EQ(media[0]["size_bytes"], 5);
  EXPECT_EQ(media[1]["missing"], true);
  EXPECT_TRUE(media[1]["size_bytes"].is_null());

  const json::Value& overridden = v["candidates"][0]["attributes"][0][1];
  // Its citation is dropped, and the fields that are null are not sent.
  EXPECT_EQ(json::write(overridden),
            R"({"value":{"type":"text","value":"£740"},"source":"EXTRACTED","confidence":0.5,)"
            R"("review_state":"CORRECTED","user_override":{"type":"text","value":"£700"}})");
  const json::Value& cited = v["candidates"][1]["attributes"][0][1];
  EXPECT_EQ(keys_of(cited), (std::vector<std::string>{"value", "source", "source_ref", "provenance",
                                                      "confidence", "review_state"}));
  EXPECT_EQ(cited["source_ref"], "page 2");
  EXPECT_EQ(cited["provenance"]["document"], "/docs/a.pdf");

  // The store keeps what it had.
  auto stored = store::Attributes(store()).attribute("c-a", "price");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->source_ref, "page 2");
  auto items = store::Media(store()).media_of("c-a");
  ASSERT_TRUE(items);
  EXPECT_FALSE((*items)[1].missing);

  // A file that comes back is present again; a folder is never present.
  std::ofstream(gone) << "back";
  std::filesystem::remove(present);
  std::filesystem::create_directory(present);
  v = view_json();
  EXPECT_EQ(v["candidates"][0]["media"][1]["missing"], false);
  EXPECT_EQ(v["candidates"][0]["media"][1]["size_bytes"], 4);
  EXPECT_EQ(v["candidates"][0]["media"][0]["missing"], true);
}

TEST_F(View, APreviewOnlyForAPresentRawPictureWithAChecksumWhosePreviewExists) {
  const std::filesystem::path previews = files.path() / "cache";
  std::filesystem::create_directories(previews / "previews");
  std::ofstream(previews / "previews" / "aa.jpg") << "jpeg";
  std::ofstream(files / "b.NEF") << "raw";
  add_media("m-raw", "c-b", files.file("b.NEF"), "IMAGE", 0, "aa");
  add_media("m-raw-unseen", "c-b", files.file("b.NEF"), "IMAGE", 1, "bb");  // no preview file
  add_media("m-raw-no-sum", "c-b", files.file("b.NEF"), "IMAGE", 2);
  add_media("m-raw-missing", "c-b", files.file("b.NEF"), "IMAGE", 3, "aa", 1);
  add_media("m-jpg", "c-b", present, "IMAGE", 4, "aa");
  add_media("m-raw-document", "c-b", files.file("b.NEF"), "DOCUMENT", 5, "aa");

  const auto previews_of = [&](const std::optional<std::filesystem::path>& folder) {
    std::vector<std::string> out;
    const json::Value v = view_json("dec-1", folder);
    for (const auto& item : v["candidates"][1]["media"])
      out.push_back(item["preview"].is_null() ? "-" : item["preview"].get<std::string>());
    return out;
  };
  const std::string kept = (previews / "previews" / "aa.jpg").string();
  EXPECT_EQ(previews_of(previews), (std::vector<std::string>{kept, "-", "-", "-", "-", "-"}));
  EXPECT_EQ(previews_of(std::nullopt), (std::vector<std::string>(6, "-")));
}

TEST_F(View, FailuresAnswerTheStoresSentences) {
  EXPECT_EQ(refusal("dec-404"), "decision dec-404 not found");
  run("UPDATE decisions SET goal = '{\"goal\":' WHERE id = 'dec-1'");
  const std::string unreadable = refusal("dec-1");
  EXPECT_TRUE(unreadable.starts_with("stored data could not be read: ")) << unreadable;
}

TEST_F(View, CrossCheckAnswersAndSidesAreTallied) {
  // A third candidate below c-b makes c-a over c-c an inference; an answer against it is
  // a reversed cross-check, one with it matched.
  add_candidate("dec-1", "c-c");
  record(preferring("ev-3", "c-b", "c-c"));
  record(preferring("ev-4", "c-c", "c-a"), kernel::Outcome::preferred(CandidateId("c-a")));
  const json::Value v = view_json();
  EXPECT_EQ(json::write(v["crosschecks"]),
            R"({"asked":1,"matched":0,"reversed":1,"equal":0,"skipped":0,)"
            R"("disagreements":[{"left":"c-a","right":"c-c","reversed":true}]})");
  EXPECT_EQ(v["has_conflicts"], true);
  EXPECT_EQ(v["candidates"][0]["standing"]["in_conflict"], true);
}

// The text of a candidate is taken again from the last view written only when the
// candidate and its standing are what they were: a changed title, a media fact found on
// disk or a standing after an answer each show, and a view written again is the same text.
TEST_F(View, TheTextOfEachCandidateFollowsEveryChange) {
  auto view = read_decision_view(store(), "dec-1", std::nullopt);
  ASSERT_TRUE(view) << view.error().message();
  const std::string first = json_text(*view);
  DecisionView changed = *view;
  changed.candidates.edit(2).title = "renamed";
  changed.candidates.edit(0).media[0].size_bytes = 99;
  auto standings = *changed.standings;
  standings[1].direct_comparisons = 7;
  changed.standings =
      std::make_shared<const std::vector<kernel::CandidateStanding>>(std::move(standings));
  const json::Value v = json::parse(json_text(changed)).value().take_root();
  EXPECT_EQ(v["candidates"][2]["title"], "renamed");
  EXPECT_EQ(v["candidates"][0]["media"][0]["size_bytes"], 99);
  EXPECT_EQ(v["candidates"][1]["standing"]["direct_comparisons"], 7);
  EXPECT_EQ(v["candidates"][0]["title"], "title of c-a");
  EXPECT_EQ(json_text(*view), first);
  EXPECT_EQ(json_text(*view), first);
}

// Standings that are not one for each active candidate in order are each shown beside the
// candidate of their id, a change over a held view too.
TEST_F(View, StandingsNotOneAnActiveCandidateAreShownByTheirIds) {
  auto view = read_decision_view(store(), "dec-1", std::nullopt);
  ASSERT_TRUE(view) << view.error().message();
  const json::Value whole = json::parse(json_text(*view, 0)).value().take_root();
  DecisionView fewer = *view;
  ASSERT_EQ(fewer.standing_ids->at(0), CandidateId("c-a"));
  fewer.standings = std::make_shared<const std::vector<kernel::CandidateStanding>>(
      view->standings->begin() + 1, view->standings->end());
  fewer.standing_ids = std::make_shared<const std::vector<CandidateId>>(
      view->standing_ids->begin() + 1, view->standing_ids->end());
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "over the held view" : "whole");
    const std::string text =
        held ? json_text(fewer, whole["revision"].get<std::uint64_t>()) : json_text(fewer);
    const json::Value v = json::parse(text).value().take_root();
    if (held) {
      ASSERT_EQ(v["candidates"][0]["at"], 0);
      EXPECT_TRUE(v["candidates"][0]["standing"].is_null());
      EXPECT_EQ(v["candidates"][1], json::Value::array({1, 2}));
    } else {
      EXPECT_TRUE(v["candidates"][0]["standing"].is_null());
      EXPECT_EQ(v["candidates"][1]["standing"], whole["candidates"][1]["standing"]);
      EXPECT_TRUE(v["candidates"][2]["standing"].is_null());
    }
  }
}

// A list long enough for its texts to be written by several threads comes out in its own
// order, each candidate with its own record and standing and the ranking naming each by
// its place, the same when written again from the texts kept and after one title changed.
TEST_F(View, AListOfThousandsIsWrittenInOrder) {
  for (int k = 0; k < 4000; ++k) add_candidate("dec-1", "c-" + std::to_string(10'000 + k));
  // Rows of thousands with gaps where the judged ones stand apart.
  record(preferring("ev-3", "c-10007", "c-12345"));
  record(preferring("ev-4", "c-12345", "c-13999"));
  const auto check = [&](const DecisionView& view, const std::string& text) {
    const json::Value v = json::parse(text).value().take_root();
    ASSERT_EQ(v["candidates"].size(), view.candidates.size());
    const std::vector<CandidateId>& standing_ids = *view.standing_ids;
    std::size_t standing = 0;
    for (std::size_t k = 0; k < view.candidates.size(); ++k) {
      const json::Value& c = v["candidates"][k];
      const store::Candidate& expected = view.candidates[k];
      ASSERT_EQ(c["id"], expected.id.text()) << k;
      ASSERT_EQ(c["title"], expected.title) << k;
      while (standing < standing_ids.size() && standing_ids[standing] < expected.id) ++standing;
      if (standing < standing_ids.size() && standing_ids[standing] == expected.id)
        ASSERT_EQ(c["standing"]["direct_comparisons"], (*view.standings)[standing].direct_comparisons)
            << k;
      else
        ASSERT_TRUE(c["standing"].is_null()) << k;
    }
    // The ranking names each row's members, ascending by id, by their places in that list.
    const json::Value& rows = v["ranking"]["rows"];
    ASSERT_EQ(rows.size(), view.ranking->rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& members = (*view.ranked)[r];
      ASSERT_EQ(rows[r]["members"].size(), members.size()) << r;
      for (std::size_t m = 0; m < members.size(); ++m)
        ASSERT_EQ(v["candidates"][rows[r]["members"][m].get<std::size_t>()]["id"],
                  standing_ids[members[m]].text())
            << r << " " << m;
      for (std::size_t m = 1; m < members.size(); ++m)
        ASSERT_LT(standing_ids[members[m - 1]], standing_ids[members[m]]) << r << " " << m;
    }
  };
  auto view = read_decision_view(store(), "dec-1", std::nullopt);
  ASSERT_TRUE(view) << view.error().message();
  // The view's list is the listing as read (but for c-a, whose media and citations the view
  // marks).
  const auto listed = store::Candidates(store()).read_candidates("dec-1").value();
  ASSERT_EQ(view->candidates.size(), listed.size());
  for (std::size_t k = 0; k < listed.size(); ++k)
    if (listed[k].id.view() != "c-a") ASSERT_EQ(view->candidates[k], listed[k]) << k;
  const std::string first = json_text(*view);
  check(*view, first);
  EXPECT_EQ(json_text(*view), first);
  run("UPDATE candidates SET title = 'renamed' WHERE id = 'c-12000'");
  auto renamed = read_decision_view(store(), "dec-1", std::nullopt);
  ASSERT_TRUE(renamed) << renamed.error().message();
  check(*renamed, json_text(*renamed));
}

// What the page does with a change: its pieces put together over the view it holds.
json::Value put_together(const json::Value& held, const json::Value& change) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : change.items()) {
    if (key == "since") continue;
    if (key != "candidates") {
      out[key] = value;
      continue;
    }
    json::Value list = json::Value::array();
    for (const json::Value& piece : value) {
      if (piece.is_array()) {
        const auto from = piece[0].get<std::size_t>();
        for (std::size_t k = from; k < from + piece[1].get<std::size_t>(); ++k)
          list.push_back(held["candidates"].at(k));
      } else if (piece.contains("at")) {
        json::Value c = held["candidates"].at(piece["at"].get<std::size_t>());
        c["standing"] = piece["standing"];
        list.push_back(c);
      } else {
        list.push_back(piece);
      }
    }
    out[key] = list;
  }
  return out;
}

// The change since `base` worked out the plain way from the two whole views: each of the
// new list's candidates found in the held list by id, a run of places for those as they
// were, the place and standing for one whose standing alone moved, else the whole object.
json::Value plain_change(const json::Value& base, const json::Value& whole, std::uint64_t since,
                         std::uint64_t revision) {
  json::Value out = json::Value::object();
  out["since"] = since;
  const json::Value& held = base["candidates"];
  const auto without_standing = [](json::Value c) {
    c.erase("standing");
    return c;
  };
  for (const auto& [key, value] : whole.items()) {
    if (key != "candidates") {
      out[key] = value;
      continue;
    }
    std::map<std::string, std::size_t> places;
    for (std::size_t k = 0; k < held.size(); ++k) places[held[k]["id"].get<std::string>()] = k;
    json::Value pieces = json::Value::array();
    for (const json::Value& c : value) {
      std::optional<std::size_t> place;
      if (auto at = places.find(c["id"].get<std::string>()); at != places.end()) place = at->second;
      if (!place || without_standing(held[*place]) != without_standing(c)) {
        pieces.push_back(c);
      } else if (held[*place]["standing"] != c["standing"]) {
        pieces.push_back({{"at", *place}, {"standing", c["standing"]}});
      } else if (!pieces.empty() && pieces.back().is_array() &&
                 pieces.back()[0].get<std::size_t>() + pieces.back()[1].get<std::size_t>() ==
                     *place) {
        pieces.back()[1] = pieces.back()[1].get<std::size_t>() + 1;
      } else {
        pieces.push_back(json::Value::array({*place, 1}));
      }
    }
    out[key] = pieces;
  }
  out["revision"] = revision;
  return out;
}

// The whole candidates a change sends, by id.
std::vector<std::string> sent_whole(const json::Value& change) {
  std::vector<std::string> out;
  for (const json::Value& piece : change["candidates"])
    if (piece.is_object() && piece.contains("id")) out.push_back(piece["id"].get<std::string>());
  return out;
}

// After random changes of every kind a view shows, the change answered to a page holding an
// earlier view, put together over it, is byte for byte the whole view with the new
// revision (candidates gone from the middle of the list among them), and is byte for byte
// the change worked out from the two whole views; only the candidates that changed are sent
// whole, one holding a whole document too, and an unknown or forgotten view is answered
// whole. A list of thousands is worked out in shares, and when every other view comes
// through a new connection its listing is another object, each candidate told by its record.
struct HeldChanges {
  std::string name;
  int added;  // candidates beside the three of the fixture
  int steps;
  bool new_connections;
};
void PrintTo(const HeldChanges& c, std::ostream* out) { *out << c.name; }

class HeldChange : public View, public ::testing::WithParamInterface<HeldChanges> {};

INSTANTIATE_TEST_SUITE_P(
    View, HeldChange,
    ::testing::Values(HeldChanges{"AFewCandidates", 12, 150, false},
                      HeldChanges{"ThousandsThroughNewConnections", 2'100, 30, true}),
    [](const auto& info) { return info.param.name; });

TEST_P(HeldChange, AChangeOverTheViewHeldGivesTheWholeView) {
  const HeldChanges& param = GetParam();
  std::mt19937 rng(45);
  std::vector<std::string> ids = {"c-a", "c-b", "c-z"};
  std::vector<std::string> added;
  for (int k = 0; k < param.added; ++k) {
    ids.push_back("c-" + std::to_string(100 + k));
    add_candidate("dec-1", ids.back());
  }
  // One holds a whole document, whose text is written again each time but sent only when
  // it changed.
  run("UPDATE candidates SET notes = ?1 WHERE id = 'c-105'", std::string(70'000, 'n'));
  add_decision("dec-2");
  for (const char* id : {"d-1", "d-2"}) add_candidate("dec-2", id);
  auto pick = [&] { return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(rng)]; };
  bool through_new_connection = false;
  auto read = [&] {
    std::optional<store::Store> fresh;
    if (through_new_connection) fresh.emplace(std::move(store::Store::open(path()).value()));
    auto view = read_decision_view(fresh ? *fresh : store(), "dec-1", std::nullopt);
    EXPECT_TRUE(view) << view.error().message();
    return *view;
  };
  auto parse = [](const std::string& text) { return json::parse(text).value().take_root(); };

  // The views the page held, newest last: their revisions and whole texts.
  std::vector<std::pair<std::uint64_t, json::Value>> held;
  {
    const json::Value first = parse(json_text(read(), 0));
    ASSERT_FALSE(first.contains("since"));
    held.emplace_back(first["revision"].get<std::uint64_t>(), first);
  }
  int events = 100;
  for (int step = 0; step < param.steps; ++step) {
    through_new_connection = param.new_connections && step % 2 == 1;
    std::string touched;  // the candidate whose record this step changes, if one
    switch (step % 6) {
      case 0:
      case 1: {
        const std::string a = pick(), b = pick();
        if (a != b) record(preferring("ev-" + std::to_string(events++), a, b));
        break;
      }
      case 2:
        touched = pick();
        run("UPDATE candidates SET title = ?1 WHERE id = ?2", "title " + std::to_string(step),
            touched);
        break;
      case 3:
        touched = pick();
        ASSERT_TRUE(store::Candidates(store()).set_archived(touched, step % 4 == 3));
        break;
      case 4:
        // Never judged, so that it may go again as undoing its adding takes it away.
        added.push_back("c-" + std::to_string(std::max(200, 100 + param.added) + step));
        touched = added.back();
        add_candidate("dec-1", touched);
        break;
      default:
        if (step % 12 == 11 && !added.empty()) {
          run("DELETE FROM candidates WHERE id = ?1", added.front());
          added.erase(added.begin());
        }
        break;  // otherwise the same view again
    }
    // Now and then another decision's view comes between, which the memo of texts follows.
    if (step % 5 == 4) {
      auto other = read_decision_view(store(), "dec-2", std::nullopt);
      ASSERT_TRUE(other) << other.error().message();
      json_text(*other);
    }
    const DecisionView view = read();
    const std::string whole = json_text(view);
    // Mostly the newest view held; now and then one a little older, or one long forgotten.
    const std::size_t back =
        held.size() > 3 && step % 7 == 0 ? 2 : (held.size() > 6 && step % 11 == 0 ? 6 : 0);
    const auto& [since, base] = held[held.size() - 1 - back];
    const std::string answer_text = json_text(view, since);
    const json::Value answer = parse(answer_text);
    if (back == 6) {
      EXPECT_FALSE(answer.contains("since")) << "step " << step;
      json::Value plain = answer;
      plain.erase("revision");
      EXPECT_EQ(json::write(plain), whole) << "step " << step;
      held.emplace_back(answer["revision"].get<std::uint64_t>(), answer);
      continue;
    }
    ASSERT_EQ(answer["since"], since) << "step " << step;
    json::Value together = put_together(base, answer);
    const std::uint64_t revision = together["revision"].get<std::uint64_t>();
    EXPECT_EQ(answer_text, json::write(plain_change(base, parse(whole), since, revision)))
        << "step " << step;
    EXPECT_GT(revision, held.back().first);
    together.erase("revision");
    ASSERT_EQ(json::write(together), whole) << "step " << step;
    if (back == 0) {
      const std::vector<std::string> sent = sent_whole(answer);
      EXPECT_LE(sent.size(), touched.empty() ? 0u : 1u) << "step " << step;
      if (!sent.empty()) {
        EXPECT_EQ(sent[0], touched) << "step " << step;
      }
    }
    together["revision"] = revision;
    held.emplace_back(revision, together);
  }
  // A revision no view was answered with is answered whole, with a revision of its own.
  const json::Value unknown = parse(json_text(read(), 999'999));
  EXPECT_FALSE(unknown.contains("since"));
  EXPECT_GT(unknown["revision"].get<std::uint64_t>(), held.back().first);
}

// What a view keeps of the last view of the same graph (its ranking, standings, conflicts and
// next question, by goal and by whether a cross-check is due) never shows through: after
// random answers, ties, skips, cross-check answers (one naming an archived candidate, which
// moves the tally and leaves the graph as it was), undos, redos, withdrawals, goal changes,
// archivings, answers written through another connection and views of an unchanged
// decision, each view is byte for byte the view a new connection gives, and so is the same
// view asked again.
TEST_F(View, AViewOfAnUnchangedGraphIsTheViewANewConnectionGives) {
  std::mt19937 rng(4545);
  std::vector<std::string> ids = {"c-a", "c-b"};
  for (int k = 0; k < 14; ++k) {
    ids.push_back("c-" + std::to_string(300 + k));
    add_candidate("dec-1", ids.back());
  }
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  const std::vector<std::string> goals = {R"({"goal":"pick_one"})", R"({"goal":"shortlist","k":3})",
                                          R"({"goal":"rank_all"})", R"({"goal":"explore"})"};
  const auto text_of = [](store::Store& workspace) {
    auto view = read_decision_view(workspace, "dec-1", std::nullopt);
    EXPECT_TRUE(view) << view.error().message();
    return view ? json_text(*view) : std::string();
  };
  std::vector<std::string> recorded = {"ev-1", "ev-2"};
  std::set<std::string> archived = {"c-z"};
  int serial = 0;
  std::set<std::string> seen;  // what the steps did, to hold the test to its cases
  bool crosschecks_asked = false;
  for (int step = 0; step < 400; ++step) {
    const int what = std::uniform_int_distribution<int>(0, 11)(rng);
    const std::string a = pick(ids), b = pick(ids);
    const std::string event = "ev-r-" + std::to_string(serial++);
    std::string did;
    if (what <= 3 && a != b) {
      kernel::PreferenceEvent e = preferring(event, a, b);
      if (what == 1) e.outcome = kernel::Outcome::tie();
      if (what == 2) e.outcome = kernel::Outcome::skip();
      // Now and then answered as a cross-check, against what was expected.
      std::optional<kernel::Outcome> expected;
      if (what == 3) expected = kernel::Outcome::preferred(CandidateId(b));
      record(e, expected);
      recorded.push_back(event);
      did = what == 3 ? "cross-check" : "answer";
    } else if (what == 4 && !archived.empty()) {
      // A cross-check answer naming an archived candidate: counted, not in the graph.
      const std::string gone = *archived.begin();
      if (gone != a) {
        record(preferring(event, gone, a), kernel::Outcome::preferred(CandidateId(a)));
        recorded.push_back(event);
        did = "cross-check outside the graph";
      }
    } else if (what == 5) {
      ASSERT_TRUE(store::History(store()).retire_event(pick(recorded), "dec-1",
                                                       store::RetirementReason::Undone));
      did = "undo";
    } else if (what == 6) {
      ASSERT_TRUE(store::History(store()).retire_event(pick(recorded), "dec-1",
                                                       store::RetirementReason::UserWithdrawn));
      did = "withdrawal";
    } else if (what == 7) {
      ASSERT_TRUE(store::History(store()).reinstate_event(pick(recorded)));
      did = "redo";
    } else if (what == 8) {
      run("UPDATE decisions SET goal = ?1 WHERE id = 'dec-1'", pick(goals));
      did = "goal";
    } else if (what == 9) {
      const bool archiving = !archived.contains(a);
      ASSERT_TRUE(store::Candidates(store()).set_archived(a, archiving));
      if (archiving)
        archived.insert(a);
      else
        archived.erase(a);
      did = "archiving";
    } else if (what == 10 && a != b) {
      auto other = store::Store::open(path());
      ASSERT_TRUE(other) << other.error().message();
      ASSERT_TRUE(
          store::History(*other).record_preference("dec-1", preferring(event, a, b), std::nullopt));
      recorded.push_back(event);
      did = "answer elsewhere";
    } else {
      did = "nothing";
    }
    seen.insert(did);
    const std::string kept = text_of(store());
    auto fresh = store::Store::open(path());
    ASSERT_TRUE(fresh) << fresh.error().message();
    ASSERT_EQ(kept, text_of(*fresh)) << "step " << step << ", after: " << did;
    ASSERT_EQ(text_of(store()), kept) << "step " << step << ", again after: " << did;
    crosschecks_asked = crosschecks_asked || kept.find("CROSS_CHECK") != std::string::npos;
  }
  EXPECT_EQ(seen.size(), 11u);
  EXPECT_TRUE(crosschecks_asked);
}

// A decision of more than a thousand candidates nobody has judged asks, for the shortlist and
// rank all, the first pair by hash among them, which the graph keeps worked out from its
// candidates across views. After every change the view asks what a graph built afresh from
// the active candidates and the answers asks: answers, a skip of the pair just asked, a
// candidate added, archived and brought back, and another large decision's view in between.
TEST_F(View, TheNextQuestionOfAThousandCandidatesFollowsEveryChangeOfThem) {
  struct Decision {
    std::string id;
    std::set<std::string> active;
    std::vector<kernel::PreferenceEvent> events;
  };
  Decision big{"dec-big", {}, {}}, other{"dec-other", {}, {}};
  add_decision(big.id, 1, "ws-default", R"({"goal":"shortlist","k":10})");
  add_decision(other.id, 1, "ws-default", R"({"goal":"rank_all"})");
  for (Decision* d : {&big, &other}) {
    for (int k = 0; k < 1200; ++k) {
      const std::string id = d->id + "-" + std::to_string(k);
      add_candidate(d->id, id);
      d->active.insert(id);
    }
  }
  int serial = 0;
  const auto answer = [&](Decision& d, const std::string& a, const std::string& b, bool skip) {
    kernel::PreferenceEvent e = preferring("ev-big-" + std::to_string(serial++), a, b);
    if (skip) e.outcome = kernel::Outcome::skip();
    auto ok = store::History(store()).record_preference(d.id, e, std::nullopt);
    ASSERT_TRUE(ok) << ok.error().message();
    d.events.push_back(e);
  };
  const auto plain = [&](const Decision& d, const kernel::RankingGoal& goal) {
    const std::vector<CandidateId> ids(d.active.begin(), d.active.end());
    std::vector<kernel::PreferenceEvent> events;
    for (const auto& e : d.events)
      if (d.active.contains(e.left.text()) && d.active.contains(e.right.text()))
        events.push_back(e);
    const auto g = kernel::PreferenceGraph::build_inner(ids, events, kernel::Retired{});
    EXPECT_TRUE(g);
    return next_question(*g, goal, g->stats().direct_relations, 0);
  };
  // The same question by its rule, pair by pair: of the candidates no preference names, the
  // pair nobody skipped with the smallest pair hash.
  const auto by_hash = [&](const Decision& d) {
    std::set<std::string> named;
    std::set<std::pair<std::string, std::string>> skipped;
    for (const auto& e : d.events) {
      if (!d.active.contains(e.left.text()) || !d.active.contains(e.right.text())) continue;
      if (e.outcome.kind() == kernel::Outcome::Kind::Skip) {
        skipped.emplace(e.left.text(), e.right.text());
      } else {
        named.insert(e.left.text());
        named.insert(e.right.text());
      }
    }
    std::vector<std::string> alone;
    for (const std::string& id : d.active)
      if (!named.contains(id)) alone.push_back(id);
    std::optional<std::tuple<std::uint64_t, std::string, std::string>> best;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      for (std::size_t j = i + 1; j < alone.size(); ++j) {
        if (skipped.contains({alone[i], alone[j]})) continue;
        std::tuple<std::uint64_t, std::string, std::string> key{
            support::pair_hash(alone[i], alone[j]), alone[i], alone[j]};
        if (!best || key < *best) best = std::move(key);
      }
    }
    return std::make_pair(std::get<1>(*best), std::get<2>(*best));
  };
  const auto asked = [&](const Decision& d) {
    auto view = read_decision_view(store(), d.id, std::nullopt);
    EXPECT_TRUE(view) << view.error().message();
    return view ? view->next_question : std::nullopt;
  };
  const auto check = [&](const Decision& d, const kernel::RankingGoal& goal, const char* after) {
    const auto q = asked(d);
    ASSERT_TRUE(q) << after;
    EXPECT_EQ(*q, *plain(d, goal)) << after;
    if (goal.kind == kernel::RankingGoal::Kind::Shortlist)
      EXPECT_EQ(std::make_pair(q->left.text(), q->right.text()), by_hash(d)) << after;
  };
  const kernel::RankingGoal shortlist = kernel::RankingGoal::shortlist(10);
  check(big, shortlist, "the first view");
  answer(big, "dec-big-3", "dec-big-700", false);
  check(big, shortlist, "an answer");
  for (int k = 0; k < 3; ++k) {
    const auto q = asked(big);
    ASSERT_TRUE(q);
    answer(big, q->left.text(), q->right.text(), true);
    check(big, shortlist, "a skip of the pair asked");
  }
  add_candidate(big.id, "dec-big-new");
  big.active.insert("dec-big-new");
  check(big, shortlist, "a candidate added");
  // The candidate of the pair asked, so that a table kept for the old candidates would ask
  // about it or name others by its place.
  const std::string archived = asked(big)->left.text();
  ASSERT_TRUE(store::Candidates(store()).set_archived(archived, true));
  big.active.erase(archived);
  check(big, shortlist, "a candidate archived");
  check(other, kernel::RankingGoal::rank_all(), "another decision");
  EXPECT_EQ(std::make_pair(asked(other)->left.text(), asked(other)->right.text()), by_hash(other));
  answer(other, "dec-other-5", "dec-other-6", false);
  check(other, kernel::RankingGoal::rank_all(), "another decision's answer");
  check(big, shortlist, "another decision's view in between");
  ASSERT_TRUE(store::Candidates(store()).set_archived(archived, false));
  big.active.insert(archived);
  check(big, shortlist, "a candidate brought back");
  answer(big, "dec-big-10", "dec-big-11", false);
  check(big, shortlist, "an answer after all");
}

}  // namespace
}  // namespace parimonde::desktop::decisions
