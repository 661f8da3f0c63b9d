// Shared by the reading and import tests: blocks built in one line, the decision's blocks
// and holders read back as text, a candidate's content and time of change, and the undo
// of the newest row (its stored inverse applied as undo applies it).
#pragma once

#include <string>
#include <vector>

#include "command/tests/road_fixture.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"

namespace parimonde::command::testing {

inline store::model::SourceBlock block(const std::string& id, std::uint64_t position,
                                       const std::string& text) {
  store::model::SourceBlock b;
  b.id = id;
  b.document = "as read";
  b.position = position;
  b.line_start = position;
  b.line_end = position + 1;
  b.text = text;
  return b;
}

inline Holder reader(const std::string& candidate) {
  return {kernel::CandidateId(candidate), store::model::PlacedBy::Reader};
}
inline Holder user(const std::string& candidate) {
  return {kernel::CandidateId(candidate), store::model::PlacedBy::User};
}

class Readings : public Road {
 protected:
  // "id:text[holder/R|U,...]" for each block of the document, in position order.
  std::string document(const std::string& name, const std::string& decision = "d1") {
    auto blocks = store::Blocks(store()).blocks_of_document(decision, name);
    EXPECT_TRUE(blocks) << blocks.error().message();
    std::string out;
    for (const auto& [b, ids] : blocks ? *blocks : std::vector<store::BlockWithHolders>{}) {
      out += b.id + ":" + b.text + "[";
      auto owners = store::Blocks(store()).block_owners(b.id);
      EXPECT_TRUE(owners);
      for (const auto& [candidate, by] : owners ? *owners : std::vector<store::BlockOwner>{})
        out += candidate.text() + (by == store::model::PlacedBy::User ? "/U," : "/R,");
      out += "] ";
    }
    return out;
  }

  std::optional<std::string> content(const std::string& candidate) {
    auto c = store::Candidates(store()).get_candidate(candidate);
    EXPECT_TRUE(c) << c.error().message();
    return c ? c->content : std::nullopt;
  }
  void set_content(const std::string& candidate, const std::optional<std::string>& text,
                   std::int64_t updated_at = 5) {
    run("UPDATE candidates SET content = ?2, updated_at = ?3 WHERE id = ?1", candidate, text,
        updated_at);
  }
  std::int64_t updated_at(const std::string& candidate) {
    return count("SELECT updated_at FROM candidates WHERE id = '" + candidate + "'");
  }

  // Applies the newest row's inverse inside a transaction, as undo does.
  store::Result<void> undo_newest(const std::string& decision = "d1") {
    const auto rows = log(decision);
    EXPECT_FALSE(rows.empty());
    if (rows.empty() || !rows.back().inverse) return {};
    const auto inverse = TRY(Command::from_json(*rows.back().inverse));
    auto transaction = TRY(store::sqlite::Transaction::begin(conn()));
    TRY(execute::apply(store(), decision, inverse));
    TRY(transaction.commit());
    return {};
  }
  void undo_ok(const std::string& decision = "d1") {
    auto ok = undo_newest(decision);
    ASSERT_TRUE(ok) << ok.error().message();
  }
};

}  // namespace parimonde::command::testing
