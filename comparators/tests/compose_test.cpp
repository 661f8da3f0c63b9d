// Layer names, the policy's JSON, layer graphs, and composing one pair under each policy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comparators/compose.hpp"

namespace parimonde::comparators::compose {
namespace {

using kernel::CandidateId;
using kernel::EventId;
using kernel::Outcome;
using kernel::PreferenceEvent;
using enum Sense;
using enum Verdict;

// Puts both outcomes into one string, so a table can compare either: the policy written again, or
// "refused: " and the reader's sentence. The position of a fault is not part of it.
std::string read_back(std::string_view text) {
  auto read = read_policy_text(text);
  return read ? policy_json(*read) : "refused: " + read.error().message;
}

// Order and repeats of the input must not matter: {Video, Audio, Audio} and {Audio, Video} share a
// layer, "audio+video". No senses at all gives "everything", not an empty name.
TEST(LayerNames, NameOfSortsTheWordsByBytesAndDropsRepeats) {
  const struct {
    std::vector<Sense> senses;
    std::string name;
  } cases[] = {
      {{}, "everything"},
      {{Text}, "text"},
      {{Text, Text}, "text"},
      {{Text, Image}, "image+text"},
      {{Text, Audio}, "audio+text"},
      {{Audio, Text}, "audio+text"},
      {{Video, Audio, Audio}, "audio+video"},
      {{Files, Figures}, "figures+files"},
      {{Text, Image, Audio, Video, Figures, Files}, "audio+figures+files+image+text+video"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_of(c.senses), c.name);
}

// Splits at "+" and needs each part to be an exact lower-case word, so the empty part in "text+"
// or "text++image" refuses the whole name. Repeats survive: "text+text" gives Text twice, although
// name_of would never write that name.
TEST(LayerNames, LayerSensesReadsOnlyExactSenseWords) {
  using Senses = std::optional<std::vector<Sense>>;
  const struct {
    std::string name;
    Senses senses;
  } cases[] = {
      {"everything", std::vector<Sense>{}},
      {"audio+text", std::vector{Audio, Text}},
      {"text+text", std::vector{Text, Text}},
      {"text+", std::nullopt},
      {"+text", std::nullopt},
      {"text++image", std::nullopt},
      {"Text", std::nullopt},
      {"", std::nullopt},
      {"TEXT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(layer_senses(c.name), c.senses) << c.name;
  EXPECT_EQ(sense_of("figures"), Figures);
  // White space is not trimmed; a word with a leading blank is simply unknown.
  EXPECT_EQ(sense_of(" text"), std::nullopt);
}

TEST(LayerNames, EveryNameReadsBackIntoItsSensesInWordOrder) {
  const std::vector<Sense> all{Text, Image, Audio, Video, Figures, Files};
  // Runs through the 64 subsets of six senses, bit k standing for all[k]. Set 5 is binary 101, so
  // Text and Audio, named "audio+text". Set 0 is the empty list and goes through "everything".
  for (unsigned set = 0; set < 64; ++set) {
    std::vector<Sense> senses;
    for (unsigned k = 0; k < 6; ++k)
      if (set & (1u << k)) senses.push_back(all[k]);
    const auto back = layer_senses(name_of(senses));
    // Stops the test here on a name that does not read back, as the next lines dereference `back`.
    ASSERT_TRUE(back);
    // Names are compared, not lists: `senses` follows the order of `all`, while `back` follows the
    // order of the words.
    EXPECT_EQ(name_of(*back), name_of(senses));
    EXPECT_TRUE(std::ranges::is_sorted(*back, {}, lower_name));
  }
}

// A lone sense and a list of one mean the same layer, and an empty list means "everything".
// Repeats in a list fall away in the name only.
TEST(PolicyJson, SlicesNameTheirLayer) {
  const struct {
    std::string text;
    std::string layer;
  } cases[] = {
      {R"({"policy":"veto","sense":"TEXT","then":{"policy":"unanimous"}})", "text"},
      {R"({"policy":"veto","sense":["TEXT"],"then":{"policy":"unanimous"}})", "text"},
      {R"({"policy":"veto","sense":[],"then":{"policy":"unanimous"}})", "everything"},
      {R"({"policy":"veto","sense":["TEXT","TEXT","IMAGE"],"then":{"policy":"unanimous"}})",
       "image+text"},
  };
  for (const auto& c : cases) {
    auto read = read_policy_text(c.text);
    ASSERT_TRUE(read) << c.text;
    // std::get throws if the text was read as another rule, which fails the test too.
    EXPECT_EQ(std::get<Veto>(read->rule).sense.layer(), c.layer);
  }
}

// The tag may come last and unknown keys are skipped, even repeated ones; "weights" is such a key
// for a majority. Each slice is written in the form it was read, so "TEXT" stays a string and
// ["IMAGE"] a list. Weights are tried at both ends of 32 bits, 0 and 4294967295.
TEST(PolicyJson, ReadsTheFiveRulesAndWritesThemTagFirst) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {R"({"policy":"unanimous"})", R"({"policy":"unanimous"})"},
      {R"({"policy":"unanimous","extra":1})", R"({"policy":"unanimous"})"},
      {R"({"extra":[1],"extra":{},"policy":"majority","weights":[]})", R"({"policy":"majority"})"},
      {R"({"policy":"weighted","weights":[]})", R"({"policy":"weighted","weights":[]})"},
      {R"({"weights":[["TEXT",0],[["AUDIO","VIDEO"],4294967295]],"policy":"weighted"})",
       R"({"policy":"weighted","weights":[["TEXT",0],[["AUDIO","VIDEO"],4294967295]]})"},
      {R"({"order":[],"policy":"in_order"})", R"({"policy":"in_order","order":[]})"},
      {R"({"policy":"in_order","order":["TEXT",["IMAGE"],[]]})",
       R"({"policy":"in_order","order":["TEXT",["IMAGE"],[]]})"},
      {R"({"then":{"policy":"veto","sense":"TEXT","then":{"policy":"unanimous"}},)"
       R"("sense":["AUDIO","VIDEO"],"policy":"veto"})",
       R"({"policy":"veto","sense":["AUDIO","VIDEO"],"then":)"
       R"({"policy":"veto","sense":"TEXT","then":{"policy":"unanimous"}}})"},
      {" {\"policy\":\"majority\"}\n ", R"({"policy":"majority"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.written) << c.text;
}

// Pins the exact sentences, so a reworded error breaks this test. An array is refused as a policy,
// though asks and replies accept that form.
TEST(PolicyJson, RefusalsReadAsTheRecordReadersDo) {
  const std::string kinds =
      "expected one of `unanimous`, `majority`, `weighted`, `in_order`, `veto`";
  // One sentence covers each malformed slice: a number, an object, a lower-case "text", or a list
  // with a single bad word in it.
  const std::string slice = "data did not match any variant of untagged enum Slice";
  // For weights, a whole number out of range (-1, or 4294967296, one past the largest) is an
  // invalid value, while 1.5 or "1" is an invalid type. A pair that is too short and one that is
  // too long get different length sentences.
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {R"("majority")",
       R"(invalid type: string "majority", expected internally tagged enum Policy)"},
      {"null", "invalid type: null, expected internally tagged enum Policy"},
      {"3", "invalid type: integer `3`, expected internally tagged enum Policy"},
      {R"(["majority"])", "invalid type: sequence, expected internally tagged enum Policy"},
      {R"({"kind":"majority"})", "missing field `policy`"},
      {R"({"policy":"Unanimous"})", "unknown variant `Unanimous`, " + kinds},
      {R"({"policy":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"policy":"majority","policy":"veto"})", "duplicate field `policy`"},
      {R"({"policy":"weighted","weights":[],"weights":[]})", "duplicate field `weights`"},
      {R"({"policy":"weighted"})", "missing field `weights`"},
      {R"({"policy":"weighted","weights":{}})", "invalid type: map, expected a sequence"},
      {R"({"policy":"weighted","weights":[["TEXT",-1]]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"policy":"weighted","weights":[["TEXT",4294967296]]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"policy":"weighted","weights":[["TEXT",1.5]]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"policy":"weighted","weights":[["TEXT","1"]]})",
       R"(invalid type: string "1", expected u32)"},
      {R"({"policy":"weighted","weights":[["TEXT"]]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"policy":"weighted","weights":[["TEXT",1,2]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"policy":"weighted","weights":["TEXT"]})",
       R"(invalid type: string "TEXT", expected a tuple of size 2)"},
      {R"({"policy":"in_order"})", "missing field `order`"},
      {R"({"policy":"in_order","order":["TEXT",7]})", slice},
      {R"({"policy":"veto","sense":"TEXT"})", "missing field `then`"},
      {R"({"policy":"veto","then":{"policy":"majority"}})", "missing field `sense`"},
      {R"({"policy":"veto","sense":"text","then":{"policy":"majority"}})", slice},
      {R"({"policy":"veto","sense":["TEXT","text"],"then":{"policy":"majority"}})", slice},
      {R"({"policy":"veto","sense":{},"then":{"policy":"majority"}})", slice},
      {R"({"policy":"veto","sense":"TEXT","then":null})",
       "invalid type: null, expected internally tagged enum Policy"},
      {R"({"policy":"veto","sense":"TEXT","then":{"policy":"veto","sense":"TEXT"}})",
       "missing field `then`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), "refused: " + c.refusal) << c.text;
  // Text after the value is refused as well; only the refusal is checked here, not its wording.
  EXPECT_FALSE(read_policy_text(R"({"policy":"majority"}x)"));
}

// `levels` vetoes on TEXT, the innermost over majority.
json::Value vetoes(std::size_t levels) {
  // Built from the inside out: the majority is wrapped `levels` times, so the result holds levels
  // + 1 policies and vetoes(0) is the bare majority.
  json::Value policy = {{"policy", "majority"}};
  for (std::size_t k = 0; k < levels; ++k)
    policy = json::Value{{"policy", "veto"}, {"sense", "TEXT"}, {"then", std::move(policy)}};
  return policy;
}

// The innermost majority counts as a level. kDeepestPolicy - 1 vetoes plus the majority just fit;
// one more veto is refused.
TEST(PolicyJson, ReaderBoundsItsOwnNesting) {
  EXPECT_TRUE(read_policy(vetoes(kDeepestPolicy - 1)));
  const auto deepest = read_policy(vetoes(kDeepestPolicy));
  ASSERT_FALSE(deepest);
  EXPECT_EQ(deepest.error().message, "a policy may nest at most 128 levels deep");
  // The value is built directly, so no text parser has limited its depth beforehand. The reader
  // has to stop by its own count instead of recursing 20000 levels down.
  EXPECT_FALSE(read_policy(vetoes(20000)));
}

// Checks both ways out, text and JSON value, against the same policies. They include a zero
// weight, an empty slice and a veto within a veto.
TEST(PolicyJson, WritingThenReadingGivesTheSamePolicy) {
  const std::vector<Policy> policies{
      {Unanimous{}},
      {Majority{}},
      {Weighted{{{Slice{Text}, 3},
                 {Slice{std::vector{Audio, Video}}, 1},
                 {Slice{std::vector<Sense>{}}, 0}}}},
      {InOrder{{Slice{std::vector{Text}}, Slice{Image}}}},
      {Veto{Slice{Files}, Then(Policy{Veto{Slice{std::vector{Text}}, Then(Policy{Majority{}})}})}},
  };
  for (const Policy& p : policies) {
    const std::string text = policy_json(p);
    EXPECT_EQ(read_policy_text(text), p) << text;
    EXPECT_EQ(read_policy(to_value(p)), p) << text;
  }
  // Slice{std::vector{Text}} and Slice{Text} share a layer but are written differently, and this
  // pins that the list form is not shortened to a bare word.
  EXPECT_EQ(policy_json(policies[3]), R"({"policy":"in_order","order":[["TEXT"],"IMAGE"]})");
}

// An empty `winner` makes a tie. With `owner` set the event carries no attribution, and `slice` is
// then ignored.
PreferenceEvent answer(std::string id, std::string left, std::string right, std::string winner,
                       std::vector<std::string> slice = {}, bool owner = false) {
  PreferenceEvent e;
  e.id = EventId(std::move(id));
  e.left = CandidateId(left);
  e.right = CandidateId(right);
  e.outcome = winner.empty() ? Outcome::tie() : Outcome::preferred(CandidateId(winner));
  if (!owner) e.attribution = kernel::Attribution{"judge", 1, std::move(slice)};
  return e;
}

std::vector<std::string> names_of(const Layers& layers) {
  std::vector<std::string> out;
  for (const auto& [name, layer] : layers) out.push_back(name);
  return out;
}

// Layers follow the slice texts as given: sorted, without repeats, but not checked as senses. So
// e1 and e2 share "image+text", while e3 stays under "TEXT". The owner's e4 joins e5, whose slice
// is empty, under "everything". e6 names a candidate outside `ids`, so it is left out and no
// "text" layer appears.
TEST(LayerGraphs, GroupsEventsByTheirSliceTexts) {
  const std::vector<CandidateId> ids{CandidateId("a"), CandidateId("b"), CandidateId("c")};
  const std::vector<PreferenceEvent> events{
      answer("e1", "a", "b", "a", {"text", "image"}),
      answer("e2", "b", "c", "b", {"image", "text", "text"}),
      answer("e3", "a", "b", "b", {"TEXT"}),
      answer("e4", "a", "b", "a", {}, true),
      answer("e5", "b", "c", "c", {}),
      answer("e6", "a", "gone", "a", {"text"}),
  };
  kernel::Retired retired;
  retired.retired.insert(EventId("e2"));
  const auto layers = layer_graphs(ids, events, retired);
  ASSERT_TRUE(layers);
  // Names come in byte order, which puts upper case before lower case.
  EXPECT_EQ(names_of(*layers), (std::vector<std::string>{"TEXT", "everything", "image+text"}));
  const Layer& both = layers->at("image+text");
  // The retired e2 is still listed among the layer's events, in the order given; retiring shows
  // only in the graph.
  ASSERT_EQ(both.events.size(), 2u);
  EXPECT_EQ(both.events[1].id, EventId("e2"));
  // The graph holds each candidate asked about, even c, whose only event in this layer is retired.
  EXPECT_EQ(both.graph.candidates(), ids);
  // Of e1 and e2 only e1 counts as a relation, since e2 is retired.
  EXPECT_EQ(both.graph.stats().direct_relations, 1u);
  EXPECT_EQ(layers->at("everything").events.size(), 2u);
  // A layer may thus have a name that does not read back into senses; code that goes from layer to
  // senses must allow for that.
  EXPECT_EQ(layer_senses("TEXT"), std::nullopt);
}

// Layers are built in name order, not event order. "everything" succeeds, then "text" fails on e3
// before "video" is reached, so e3 is reported although e2 comes first among the events.
TEST(LayerGraphs, TheFirstRefusedBuildIsTheAnswer) {
  const std::vector<CandidateId> ids{CandidateId("a"), CandidateId("b")};
  const std::vector<PreferenceEvent> events{
      answer("e1", "a", "b", "a", {}),
      answer("e2", "a", "a", "a", {"video"}),
      answer("e3", "b", "b", "b", {"text"}),
  };
  const auto layers = layer_graphs(ids, events, {});
  ASSERT_FALSE(layers);
  EXPECT_EQ(layers.error(), kernel::KernelError::self_comparison(EventId("e3")));
  // No events means no layers, and that is a success, not a refusal.
  EXPECT_TRUE(layer_graphs(ids, {}, {})->empty());
}

Scoped said(std::vector<Sense> slice, Verdict v) { return {"", std::move(slice), v}; }

// Only Left and Right are weighed against each other. {Left, Equal, Equal} is Left, 1 to 0,
// however many judges saw no difference. Equal counts only when neither side has a vote, and a
// level split such as {Left, Right, Equal} gives Skip.
TEST(Composing, PerLayerWeighsEachLayersJudges) {
  const struct {
    std::vector<Verdict> verdicts;
    Verdict layer;
  } cases[] = {
      {{Left, Right}, Skip},        {{Left, Left, Right}, Left},
      {{Equal, Skip}, Equal},       {{Skip}, Skip},
      {{Left, Equal, Equal}, Left}, {{Right, Equal}, Right},
      {{Left, Right, Equal}, Skip},
  };
  for (const auto& c : cases) {
    std::vector<Scoped> records;
    for (Verdict v : c.verdicts) records.push_back(said({Text}, v));
    EXPECT_EQ(per_layer(records), (LayerVerdicts{{"text", c.layer}}));
  }
  // The first two records name the same senses in a different order and must fall into one layer.
  // The audio layer keeps its entry although its only judge skipped.
  const std::vector<Scoped> mixed{said({Text, Image}, Left), said({Image, Text}, Left),
                                  said({Audio}, Skip)};
  EXPECT_EQ(per_layer(mixed), (LayerVerdicts{{"audio", Skip}, {"image+text", Left}}));
  EXPECT_TRUE(per_layer({}).empty());
}

// Compares a result as its JSON text, so the verdict, the reason and the records quoted are all
// checked at once.
std::string outcome(const Composed& c) { return json::text_of(c); }

TEST(Composing, EveryPolicySaysWhy) {
  // Skipped layers are left out of the count: text Left with image Skip is "every one of the 1".
  // Equal is an answer of its own, so Left beside Equal is a disagreement, and the layers are
  // listed by name.
  const Policy unanimous{Unanimous{}};
  // Only Left and Right count: Right beside Equal wins 1 to 0. Nothing but Equal leaves the policy
  // silent, while 1 against 1 is a disagreement.
  const Policy majority{Majority{}};
  // Two entries may name the same layer, and the first one counts: with Text at 1, a list of Text
  // at 9 and Image at 2, image wins 2 against 1. The sums need more than 32 bits, as twice
  // 4294967295 is 8589934590. A layer without a weight adds nothing.
  const auto weights = [](std::uint32_t text, std::uint32_t image) {
    return Policy{Weighted{{{Slice{Text}, text}, {Slice{Image}, image}}}};
  };
  // The first listed layer that says Left or Right decides. Equal or skipped layers are passed
  // over, and if none decides the result is EQUAL. Left on an unlisted layer alone leaves the
  // policy silent, yet Equal on one still settles as EQUAL.
  const Policy in_order{InOrder{{Slice{Text}, Slice{Image}}}};
  // Left or Right on the veto's layer always stands; the inner policy, run without that layer,
  // only picks the reason. With files Left, text Left and image Right the rest splits 1 against 1,
  // which reads as having preferred another. If files counted there too, it would be 2 to 1 and
  // the reason would change. Equal or Skip on the veto's layer hands the decision to the inner
  // policy.
  const Policy veto_files{Veto{Slice{Files}, Then(majority)}};
  const auto settled = [](std::string v, std::string because) {
    return R"({"composed":"settled","verdict":")" + v + R"(","because":")" + because + "\"}";
  };
  const std::string silent = R"({"composed":"silent"})";
  // "said" is empty because the loop below passes no records to decide; the next test covers a
  // filled one.
  const auto disagreed = [](std::string because) {
    return R"({"composed":"disagreed","because":")" + because + R"(","said":[]})";
  };
  const struct {
    Policy policy;
    LayerVerdicts verdicts;
    std::string composed;
  } cases[] = {
      {unanimous, {}, silent},
      {unanimous, {{"text", Skip}, {"image", Skip}}, silent},
      {unanimous,
       {{"text", Left}, {"image", Skip}},
       settled("LEFT", "every one of the 1 evidence slices agreed")},
      {unanimous,
       {{"text", Equal}, {"image", Equal}},
       settled("EQUAL", "every one of the 2 evidence slices agreed")},
      {unanimous,
       {{"text", Left}, {"image", Equal}},
       disagreed("image says neither, text says the first")},
      {unanimous,
       {{"text", Left}, {"audio", Right}},
       disagreed("audio says the second, text says the first")},
      {majority, {}, silent},
      {majority,
       {{"audio", Left}, {"image", Right}, {"text", Left}},
       settled("LEFT", "2 of the evidence slices to 1")},
      {majority,
       {{"image", Right}, {"text", Equal}},
       settled("RIGHT", "1 of the evidence slices to 0")},
      {majority, {{"text", Left}, {"image", Right}}, disagreed("the slices split 1 against 1")},
      {majority, {{"text", Equal}, {"image", Equal}}, silent},
      {weights(3, 1), {{"text", Left}, {"image", Right}}, settled("LEFT", "weighted 3 against 1")},
      {weights(1, 3), {{"text", Left}, {"image", Right}}, settled("RIGHT", "weighted 3 against 1")},
      {weights(2, 2),
       {{"text", Left}, {"image", Right}},
       disagreed("the weights came out level at 2 each")},
      {Policy{Weighted{{{Slice{Image}, 1}}}}, {{"text", Left}}, silent},
      {Policy{Weighted{{{Slice{Text}, 1}, {Slice{std::vector{Text}}, 9}, {Slice{Image}, 2}}}},
       {{"text", Left}, {"image", Right}},
       settled("RIGHT", "weighted 2 against 1")},
      {Policy{Weighted{{{Slice{std::vector{Image, Text}}, 5}, {Slice{Text}, 1}}}},
       {{"image+text", Right}, {"text", Left}, {"image", Left}},
       settled("RIGHT", "weighted 5 against 1")},
      {Policy{Weighted{{{Slice{Text}, 4294967295u}, {Slice{Image}, 4294967295u}}}},
       {{"text", Left}, {"image", Left}},
       settled("LEFT", "weighted 8589934590 against 0")},
      {in_order, {{"text", Equal}, {"image", Right}}, settled("RIGHT", "decided on image")},
      {in_order, {{"text", Left}, {"image", Right}}, settled("LEFT", "decided on text")},
      {in_order,
       {{"text", Equal}, {"image", Skip}},
       settled("EQUAL", "nothing separated them on text, then image")},
      {Policy{InOrder{{Slice{Text}}}},
       {{"audio", Equal}},
       settled("EQUAL", "nothing separated them on text")},
      {Policy{InOrder{}}, {{"audio", Equal}}, settled("EQUAL", "nothing separated them on ")},
      {in_order, {{"audio", Left}}, silent},
      {veto_files,
       {{"files", Right}, {"text", Left}, {"image", Left}},
       settled("RIGHT", "files ruled out the candidate the other evidence preferred")},
      {veto_files, {{"files", Right}}, settled("RIGHT", "files ruled the other out")},
      {veto_files,
       {{"files", Right}, {"text", Right}},
       settled("RIGHT", "files ruled the other out")},
      {veto_files,
       {{"files", Left}, {"text", Left}, {"image", Right}},
       settled("LEFT", "files ruled out the candidate the other evidence preferred")},
      {Policy{Veto{Slice{Files}, Then(unanimous)}},
       {{"files", Left}, {"text", Equal}},
       settled("LEFT", "files ruled out the candidate the other evidence preferred")},
      {veto_files,
       {{"files", Equal}, {"text", Left}},
       settled("LEFT", "1 of the evidence slices to 0")},
      {veto_files, {{"files", Equal}}, silent},
      {Policy{Veto{Slice{Text}, Then(Policy{Veto{Slice{Text}, Then(majority)}})}},
       {{"text", Left}, {"image", Right}},
       settled("LEFT", "text ruled out the candidate the other evidence preferred")},
      {Policy{Veto{Slice{Image}, Then(Policy{Veto{Slice{Text}, Then(majority)}})}},
       {{"image", Skip}, {"text", Right}, {"audio", Right}},
       settled("RIGHT", "text ruled the other out")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(decide(c.policy, c.verdicts, {})), c.composed) << policy_json(c.policy);
}

// Ada's Left settles text, since bo skipped, and image says Right, so the majority splits 1
// against 1. The quoted records are the raw ones in the order given: bo's Skip and the judge
// without a name are kept, though neither shows in the layer verdicts.
TEST(Composing, ADisagreementCarriesEveryRecordInOrder) {
  const std::vector<Scoped> records{
      {"ada", {Text}, Left}, {"", {Image}, Right}, {"bo", {Text}, Skip}};
  // The same records go in twice, once weighed into layers for the decision and once whole to be
  // quoted.
  const Composed c = decide(Policy{Majority{}}, per_layer(records), records);
  EXPECT_EQ(outcome(c),
            R"({"composed":"disagreed","because":"the slices split 1 against 1","said":[)"
            R"({"judge":"ada","slice":["TEXT"],"verdict":"LEFT"},)"
            R"({"judge":"","slice":["IMAGE"],"verdict":"RIGHT"},)"
            R"({"judge":"bo","slice":["TEXT"],"verdict":"SKIP"}]})");
}

}  // namespace
}  // namespace parimonde::comparators::compose
