#include "store/side_a.hpp"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/model/judgement_provenance.hpp"

namespace parimonde::store {
namespace {

std::optional<kernel::CandidateId> parsed(const std::string& payload) {
  auto provenance = model::parse_judgement_provenance(payload);
  if (!provenance) return std::nullopt;
  return provenance->position_a;
}

// Texts of one length that differ in one byte, texts that do not read, the empty text,
// and the written form; walked in the order met, in a shuffled order, with repeats, with
// new texts among old ones, and by readers one after another.
TEST(SideA, EveryWalkAnswersWhatTheReaderParses) {
  std::vector<std::string> texts = {"",
                                    "{}",
                                    "{not json",
                                    R"({"position_a":null})",
                                    R"({"position_a":"cand-a","sides":{}})",
                                    R"({"position_a":"cand-a","position_a":"cand-b"})"};
  for (char c = 'a'; c <= 'f'; ++c) {
    texts.push_back(std::string(R"({"position_a":"cand-)") + c + "\"}");
    texts.push_back(std::string(R"({"sides":[],"position_a":"cand-)") + c + "\"}");
  }
  model::JudgementProvenance written;
  written.position_a = kernel::CandidateId("cand-written");
  written.sides.push_back({"A", *written.position_a, 0.25, {}});
  texts.push_back(model::json_text(written));

  std::mt19937_64 rng(7);
  std::vector<std::string> walk;
  for (int round = 0; round < 60; ++round) {
    switch (rng() % 4) {
      case 0:  // the last walk again
        break;
      case 1:
        std::shuffle(walk.begin(), walk.end(), rng);
        break;
      case 2:  // a new text somewhere in it
        walk.insert(walk.begin() + static_cast<long>(rng() % (walk.size() + 1)),
                    texts[rng() % texts.size()]);
        break;
      default:
        walk.push_back(texts[rng() % texts.size()]);
    }
    SideAReader reader;
    for (const std::string& text : walk) {
      SCOPED_TRACE(text);
      const kernel::CandidateId* side = reader.side_a_of(text);
      const auto expected = parsed(text);
      ASSERT_EQ(side != nullptr, expected.has_value());
      if (side) {
        EXPECT_EQ(*side, *expected);
      }
    }
  }
}

}  // namespace
}  // namespace parimonde::store
