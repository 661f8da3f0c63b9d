// Recording an answer: the pair's pending opens within five minutes, the provenance and its
// evidence snapshot byte for byte, the command logged, and refusals that leave nothing.
#include "apps/desktop/decisions/record.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/judging_fixture.hpp"
#include "store/attributes.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::desktop::decisions {
namespace {

constexpr std::int64_t kNow = 1000000000;

class Record : public testing::Judging {
 protected:
  void SetUp() override {
    Judging::SetUp();
    open("open-1", "c-a", "m-a1", kNow - 299000);  // 4:59 old: recorded
    open("open-2", "c-a", "m-a1", kNow - 360000);  // 6:00 old: deleted, unrecorded
    open("open-3", "c-c", "m-c1", kNow - 1000);    // a third candidate's: kept
    open("open-5", "c-b", "m-b1", kNow - 299000);  // same time as open-1: after it by id
    open("open-4", "c-b", "m-b1", kNow + 5000);    // the clock moved back: no duration
  }

  void open(const std::string& id, const std::string& candidate, const std::string& media,
            std::int64_t at) {
    run("INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
        "VALUES (?1, 'dec-1', ?2, ?3, ?4)",
        id, candidate, media, at);
  }

  void block(const std::string& id, const std::string& candidate, int position, int first, int last,
             const std::optional<store::model::Provenance>& provenance) {
    std::optional<std::string> json;
    if (provenance) json = store::model::json_text(*provenance);
    run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
        "line_end, text, provenance_json, read_at) VALUES (?1, 'dec-1', 'report.pdf', ?2, ?3, "
        "?4, 'words', ?5, 1)",
        id, position, first, last, json);
    run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
        "VALUES (?1, ?2, 'READER', 1)",
        id, candidate);
  }

  Result<DecisionView> record(const Choice& choice) {
    return record_choice(store(), choice, [] { return kNow; });
  }

  std::string payload() {
    return text("SELECT group_concat(payload_json) FROM judgement_provenance");
  }
  std::string opens_left() {
    return text(
        "SELECT COALESCE(group_concat(id, ' '), '') FROM "
        "(SELECT id FROM pending_opens ORDER BY id)");
  }
};

Choice choice(std::string left, std::string right, std::optional<std::string> winner) {
  Choice c;
  c.decision = "dec-1";
  c.left = std::move(left);
  c.right = std::move(right);
  c.winner = std::move(winner);
  return c;
}

TEST_F(Record, KeepsTheRecentOpensAndTheEvidenceOfEachSide) {
  store::model::AttributeValue area;
  area.value = store::model::AttrValue::text("54 m2");
  area.source = store::model::ValueSource::Extracted;
  area.provenance = store::model::Provenance{"/home/ann/flats/a.pdf", {}, 3, {}, {}, 0.9f, {}};
  store::model::AttributeValue price = area;
  price.source_ref = "p. 3";
  store::model::AttributeValue plain;
  plain.value = store::model::AttrValue::text("south");
  store::Attributes attributes(workspace());
  ASSERT_TRUE(attributes.set_attribute("c-a", "area", area));
  ASSERT_TRUE(attributes.set_attribute("c-a", "price", price));
  ASSERT_TRUE(attributes.override_attribute("c-a", "price", store::model::AttrValue::text("1")));
  ASSERT_TRUE(attributes.set_attribute("c-a", "view", plain));
  block("b-0", "c-b", 0, 1, 2, std::nullopt);
  block("b-1", "c-b", 1, 7, 9,
        store::model::Provenance{"/docs/report.pdf", {}, {}, {}, {}, {}, {}});
  block("b-2", "c-b", 2, 12, 12,
        store::model::Provenance{"/docs/report.pdf", {}, 2, {}, {}, {}, {}});

  Choice c = choice("c-a", "c-b", "c-a");
  c.blind = true;
  c.position_a = "c-b";
  c.sides = {{"A",
              kernel::CandidateId("c-b"),
              0.5,
              {{store::model::MediaId("m-b1"), store::model::MediaKind::Image, 0.5, true}}},
             {"B", kernel::CandidateId("c-a"), 0, {}}};
  auto view = record(c);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->ranking->stats.direct_relations, 1u);

  EXPECT_EQ(
      payload(),
      R"({"position_a":"c-b","sides":[{"position":"A","candidate":"c-b","coverage":0.5,)"
      R"("items":[{"media":"m-b1","kind":"IMAGE","coverage":0.5,"seen":true}]},)"
      R"({"position":"B","candidate":"c-a","coverage":0.0,"items":[]}],)"
      R"("in_place":[{"candidate":"c-a","media":"m-a1","opened_at":999701000,"duration_ms":299000},)"
      R"({"candidate":"c-b","media":"m-b1","opened_at":999701000,"duration_ms":299000},)"
      R"({"candidate":"c-b","media":"m-b1","opened_at":1000005000,"duration_ms":0}],)"
      R"("consumed_evidence":null,"evidence_snapshot":{"candidates":[)"
      R"({"candidate_id":"c-a","candidate_title":"c-a","evidence":[)"
      R"({"evidence":{"confidence":0.8999999761581421,"document":"a.pdf","page":3,)"
      R"("rect":null,"sheet":null,"source_ref":null},"field":"area",)"
      R"("locator":"a.pdf · page 3 · read off the page, 90% sure"}],"side":"left"},)"
      R"({"candidate_id":"c-b","candidate_title":"c-b","evidence":[)"
      R"({"evidence":{"confidence":null,"document":"report.pdf","page":null,"rect":null,)"
      R"("sheet":null,"source_ref":"report.pdf:7-9"},"field":"source_text[1]",)"
      R"("locator":"report.pdf:7-9"},)"
      R"({"evidence":{"confidence":null,"document":"report.pdf","page":2,"rect":null,)"
      R"("sheet":null,"source_ref":"report.pdf:12"},"field":"source_text[2]",)"
      R"("locator":"report.pdf:12 · page 2"}],"side":"right"}],)"
      R"("schema":"parimonde.history-evidence.v1"}})");
  EXPECT_EQ(opens_left(), "open-3");

  const std::string line = text("SELECT command_json FROM command_log ORDER BY seq DESC LIMIT 1");
  EXPECT_TRUE(line.starts_with(R"({"op":"record_preference","event":"ev-)")) << line;
  EXPECT_TRUE(line.ends_with(R"(","left":"c-a","right":"c-b","outcome":{"kind":"preferred",)"
                             R"("candidate":"c-a"},"source":"USER","blind":true,)"
                             R"("judged_by":null})"))
      << line;
  const std::string event = text("SELECT id FROM preference_events");
  EXPECT_EQ(event.size(), 39u);
  EXPECT_NE(line.find("\"event\":\"" + event + "\""), std::string::npos);
}

TEST_F(Record, ATieJudgedInPlaceWithNothingSentAndAnUndoneStepDiscarded) {
  answer("ev-old", "c-b", "c-c", "c-b");
  undo();
  ASSERT_EQ(log_states(), "undone");

  Choice c = choice("c-a", "c-b", std::nullopt);
  c.in_place = true;
  ASSERT_TRUE(record(c));
  EXPECT_EQ(
      text("SELECT outcome_json || ' ' || source FROM preference_events WHERE id <> 'ev-old'"),
      R"({"kind":"tie"} JUDGED_IN_PLACE)");
  EXPECT_TRUE(
      payload().starts_with(R"({"position_a":null,"sides":[],"in_place":[{"candidate":"c-a")"));
  EXPECT_EQ(log_states(), "discarded applied");
  const auto state = command::history_state(workspace(), "dec-1");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->redo);
}

TEST_F(Record, ARefusedAnswerLeavesNothingAndKeepsTheOpens) {
  struct Case {
    std::string decision, left, right;
    std::optional<std::string> winner;
    std::string sentence;
  };
  for (const Case& k : std::initializer_list<Case>{
           {"dec-1", "c-a", "c-a", std::nullopt, "a candidate cannot be compared with itself"},
           {"dec-1", "c-a", "c-b", "c-c",
            "the preferred candidate has to be one of the two being compared"},
           {"dec-1", "c-x", "c-y", std::nullopt, "candidate c-x not found"},
           {"dec-1", "c-a", "c-y", "c-a", "candidate c-y not found"},
           {"dec-9", "c-a", "c-b", std::nullopt, "candidate c-a not found"},
       }) {
    Choice c = choice(k.left, k.right, k.winner);
    c.decision = k.decision;
    auto out = record(c);
    ASSERT_FALSE(out) << k.sentence;
    EXPECT_EQ(out.error().message(), k.sentence);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 0);
  EXPECT_EQ(logged(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance"), 0);
  EXPECT_EQ(opens_left(), "open-1 open-2 open-3 open-4 open-5");
  {
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  auto poisoned = record(choice("c-a", "c-b", "c-a"));
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace parimonde::desktop::decisions
