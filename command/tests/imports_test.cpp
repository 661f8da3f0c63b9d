// Import commands on the road: what an import creates and refreshes, the inverse it logs,
// and the undo that puts the decision back as it stood, readings and media included.
#include <gtest/gtest.h>

#include "command/import_arms.hpp"
#include "command/tests/reading_fixture.hpp"
#include "store/attributes.hpp"
#include "store/media.hpp"
#include "store/tests/attribute_record.hpp"

namespace parimonde::command {
namespace {

using kernel::CandidateId;
using store::model::MediaId;
using store::model::MediaKind;
using store::model::MediaRole;
using testing::block;
using testing::reader;
using testing::user;

// The checksum is derived from the id, so file("m-1", "/1.png") is later read back as "sum-m-1"
// and can be told apart from the "old" and "theirs" of the stored rows.
ImportedMedia file(const std::string& id, const std::string& path,
                   MediaRole role = MediaRole::Primary) {
  return {MediaId(id), path, MediaKind::Image, role, "sum-" + id};
}

// The default title is not blank, so a test that does not care about titles still passes the title
// check.
Imported created(const std::string& id, const std::string& title = "title") {
  Imported entry;
  entry.candidate = CandidateId(id);
  entry.title = title;
  return entry;
}

// Every other field stays at its default, which means leave that part alone; tests then fill in
// just what they want changed.
Refreshed refreshing(const std::string& id) {
  Refreshed entry;
  entry.candidate = CandidateId(id);
  return entry;
}

class Imports : public testing::Readings {
 protected:
  // Gives A, in decision d1, and X, outside it, one stored item each. The imports here go to d1,
  // so m-x shows whether one reaches into another decision.
  void SetUp() override {
    Readings::SetUp();
    run("INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, focal_json, "
        "missing, position, created_at) VALUES ('m-a', 'A', '/a.png', 'old', 'IMAGE', "
        "'PRIMARY', NULL, 0, 0, 1), ('m-x', 'X', '/x.png', 'theirs', 'IMAGE', 'PRIMARY', NULL, "
        "0, 0, 1)");
  }
  // "id path checksum role" of each of the candidate's items, by position.
  std::vector<std::string> media(const std::string& candidate) {
    // A failed read is reported as a test failure and then yields an empty list, so the result is
    // not dereferenced. A NULL checksum is written as "-".
    auto items = store::Media(store()).media_of(candidate);
    EXPECT_TRUE(items) << items.error().message();
    std::vector<std::string> out;
    for (const auto& m : items ? *items : std::vector<store::MediaItem>{})
      out.push_back(m.id.text() + " " + m.path + " " + m.checksum.value_or("-") + " " +
                    std::string(store::model::token(m.role)));
    return out;
  }
  bool exists(const std::string& id) {
    return count("SELECT COUNT(*) FROM candidates WHERE id = '" + id + "'") == 1;
  }
};

TEST_F(Imports, AnImportIsCheckedBeforeAnythingIsWritten) {
  // Neither created nor refreshed entries: refused, so no empty row reaches the log.
  EXPECT_EQ(refusal(Import{}), "that folder held nothing new to import");
  // One blank title refuses the whole import, although N1 before it is valid. Spaces, tabs and
  // line breaks alone count as blank.
  EXPECT_EQ(refusal(Import{{created("N1"), created("N2", " \t\n")}, {}}),
            "a candidate needs a title");
  // Each refreshed candidate has to belong to the decision; A does, X does not, and the sentence
  // names the one that failed.
  EXPECT_EQ(refusal(Import{{created("N1")}, {refreshing("A"), refreshing("X")}}),
            "candidate X not found");

  // A role for an item the decision does not have fails while the inverse is computed.
  Refreshed roles = refreshing("A");
  // The first role is valid and the second is not, so the checks below can show that m-a did not
  // become DETAIL on the way.
  roles.roles = {{MediaId("m-a"), MediaRole::Detail}, {MediaId("m-x"), MediaRole::Detail}};
  EXPECT_EQ(refusal(Import{{created("N1", "x")}, {roles}}), "media m-x not found");
  EXPECT_FALSE(exists("N1"));
  EXPECT_EQ(media("A"), (std::vector<std::string>{"m-a /a.png old PRIMARY"}));
  EXPECT_TRUE(log().empty());

  // A used id fails at the store's insert and leaves nothing of the import.
  Imported twice = created("N1", "x");
  // N1 and its file are valid; the failure comes from the second entry, which reuses the id A.
  // Both rows of the first entry have to vanish with it.
  twice.media = {file("m-n", "/n.png")};
  // Only the prefix is compared, since the rest of the sentence comes from the database.
  EXPECT_TRUE(refusal(Import{{twice, created("A", "again")}, {}}).starts_with("database error: "));
  EXPECT_FALSE(exists("N1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE id = 'm-n'"), 0);
}

TEST_F(Imports, CreatedCandidatesAreRemovedByTheUndoUnlessCompared) {
  Imported oak = created("N1", "Oak");
  oak.subtitle = "tree";
  oak.content = "hand";
  oak.media = {file("m-1", "/1.png"), file("m-2", "/2.png", MediaRole::Detail)};
  oak.attributes = {{"price", store::testing::read_from_document()}};
  // Each candidate brings its own part of the same document: s1 at position 0 here, s2 at position
  // 1 below. The second part also places A, which was there before the import.
  oak.readings = {{"shared.md", {block("s1", 0, "one")}, {{"s1", {reader("N1")}}}}};
  Imported elm = created("N2", "Elm");
  elm.readings = {{"shared.md", {block("s2", 1, "two")}, {{"s2", {reader("N2"), user("A")}}}}};
  commit_ok(Import{{oak, elm}, {}});

  EXPECT_EQ(media("N1"),
            (std::vector<std::string>{"m-1 /1.png sum-m-1 PRIMARY", "m-2 /2.png sum-m-2 DETAIL"}));
  // The two readings of one document are recorded as one, with both placements.
  EXPECT_EQ(document("shared.md"), "s1:one[N1/R,] s2:two[A/U,N2/R,] ");
  // N1 came with content of its own, so its block "one" does not replace it. N2 came without any
  // and takes the text of s2, as does A.
  EXPECT_EQ(content("N1"), "hand");
  EXPECT_EQ(content("N2"), "two");
  EXPECT_EQ(content("A"), "two");
  auto inverse = Command::from_json(*log().back().inverse);
  ASSERT_TRUE(inverse);
  // The document is listed once for each candidate's reading, hence twice, although it was
  // recorded as one. The two empty lists say that nothing was refreshed and that no earlier
  // reading has to come back.
  EXPECT_EQ(*inverse,
            Command(Unimport{
                {CandidateId("N1"), CandidateId("N2")}, {}, {"shared.md", "shared.md"}, {}}));

  // This row is now the newest, so undo_ok would take back the judgement; the import's inverse is
  // therefore applied by hand below.
  commit_ok(RecordPreference{testing::judgement("ev-1", "N2", "B", "B")});
  // The undo of the import (two rows back) is refused while N2 is compared.
  auto unimport = execute::apply(store(), "d1", *inverse);
  ASSERT_FALSE(unimport);
  EXPECT_EQ(unimport.error().message(),
            "N2 appears in 1 recorded comparison(s); archive it instead");
  // The refusal covers the whole inverse: N1, which was never compared, stays as well.
  EXPECT_TRUE(exists("N1") && exists("N2"));
  EXPECT_EQ(document("shared.md"), "s1:one[N1/R,] s2:two[A/U,N2/R,] ");

  // With N2 left out the same inverse goes through. It still lists the document, so s2 goes too,
  // although N2 and A held it.
  auto without_n2 = *inverse->get<Unimport>();
  without_n2.removed = {CandidateId("N1")};
  auto ok = execute::apply(store(), "d1", Command(without_n2));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_FALSE(exists("N1"));
  EXPECT_EQ(document("shared.md"), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE id IN ('m-1', 'm-2')"), 0);
}

TEST_F(Imports, UndoingAnImportOverAnEarlierReadingPutsThatReadingBack) {
  commit_ok(RecordReading{"r.md",
                          {block("b1", 0, "one"), block("b2", 1, "two")},
                          {{"b1", {reader("A"), user("B")}}, {"b2", {reader("A")}}}});
  // B's text differs from its block "one", so it counts as written by hand and must survive both
  // the import and the undo. C is blank and will follow whatever block it is given.
  set_content("B", "mine");
  set_content("C", "");
  const std::string before = document("r.md");
  const auto a = content("A");

  Imported fresh = created("N1");
  // The new reading changes the text of b1, drops b2 and adds b3, so the undo has to repair all
  // three.
  fresh.readings = {{"r.md",
                     {block("b1", 0, "uno"), block("b3", 1, "tres")},
                     {{"b1", {reader("N1"), reader("C")}}, {"b3", {reader("N1")}}}}};
  commit_ok(Import{{fresh}, {}});
  // The placement replaces the holders of b1 instead of adding to them: A and B give way to C and
  // N1.
  EXPECT_EQ(document("r.md"), "b1:uno[C/R,N1/R,] b3:tres[N1/R,] ");
  EXPECT_EQ(content("C"), "uno");

  undo_ok();
  EXPECT_EQ(document("r.md"), before);
  EXPECT_EQ(content("A"), a);
  EXPECT_EQ(content("B"), "mine");
  // C followed b1, and the earlier reading places b1 with A and B again, so C loses the text it
  // had gained.
  EXPECT_EQ(content("C"), "");
  EXPECT_FALSE(exists("N1"));
}

TEST_F(Imports, ARefreshIsUndoneToTheCandidateAsItStood) {
  set_content("A", "before");
  ASSERT_TRUE(
      store::Attributes(store()).set_attribute("A", "price", store::testing::read_from_document()));
  commit_ok(RecordReading{"r.md", {block("b1", 0, "one")}, {{"b1", {reader("B")}}}});
  const std::string before = document("r.md");

  Refreshed r = refreshing("A");
  // A present value holding nothing clears the content. Leaving the field unset would keep
  // "before".
  r.content = RefreshedContent{std::nullopt};
  r.attach = {file("m-new", "/new.png", MediaRole::Detail)};
  r.detach = {MediaId("m-a"), MediaId("m-x")};
  // The checksum of the item attached above is cleared again, so it reads "-" and not "sum-m-new":
  // checksums have to be applied after the attachments.
  r.checksums = {{MediaId("m-new"), std::nullopt}, {MediaId("m-x"), "mine"}};
  // No value removes price, and a value sets size; the inverse must carry the opposite of each.
  r.attributes = {{"price", std::nullopt}, {"size", store::testing::read_from_document()}};
  r.readings = {{"r.md", {block("b1", 0, "uno")}, {{"b1", {reader("A")}}}}};
  commit_ok(Import{{}, {r}});

  EXPECT_EQ(media("A"), (std::vector<std::string>{"m-new /new.png - DETAIL"}));
  // Another decision's item is neither detached nor changed.
  EXPECT_EQ(media("X"), (std::vector<std::string>{"m-x /x.png theirs PRIMARY"}));
  // The cleared content holds although A now has the block "uno". B, which followed that block,
  // falls back to empty text.
  EXPECT_EQ(content("A"), std::nullopt);
  EXPECT_EQ(content("B"), "");
  EXPECT_EQ(document("r.md"), "b1:uno[A/R,] ");

  // A refresh-only import removes nothing and deletes no document.
  auto inverse = Command::from_json(*log().back().inverse);
  ASSERT_TRUE(inverse);
  const auto* undo = inverse->get<Unimport>();
  ASSERT_TRUE(undo);
  EXPECT_TRUE(undo->removed.empty() && undo->readings.empty() && undo->earlier_readings.empty());
  ASSERT_EQ(undo->restored.size(), 1u);
  EXPECT_EQ(undo->restored[0].content, RefreshedContent{"before"});
  // Price had a value and gets it back; size had none, so the inverse removes it.
  EXPECT_EQ(undo->restored[0].attributes,
            (store::model::AttributeChanges{{"price", store::testing::read_from_document()},
                                            {"size", std::nullopt}}));

  undo_ok();
  EXPECT_EQ(media("A"), (std::vector<std::string>{"m-a /a.png old PRIMARY"}));
  EXPECT_EQ(content("A"), "before");
  // B was not refreshed itself. Its text returns because the earlier reading gives b1 back to it.
  EXPECT_EQ(content("B"), "one");
  EXPECT_EQ(document("r.md"), before);
  auto price = store::Attributes(store()).attribute("A", "price");
  auto size = store::Attributes(store()).attribute("A", "size");
  ASSERT_TRUE(price && size);
  EXPECT_EQ(*price, store::testing::read_from_document());
  EXPECT_EQ(*size, std::nullopt);
}

TEST_F(Imports, AStoredRefreshWithOnlyItsCandidateChangesNothing) {
  // A stored inverse may leave out every optional field; each missing one has to be read as no
  // change, not as a value to clear.
  auto stored =
      Command::from_json(R"({"op":"unimport","removed":[],"restored":[{"candidate":"A"}]})");
  ASSERT_TRUE(stored) << stored.error().message();
  set_content("A", "kept", 5);
  commit_ok(Import{{}, {refreshing("A")}});
  auto ok = execute::apply(store(), "d1", *stored);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(content("A"), "kept");
  // The time set by hand is still there, so neither the import nor the inverse wrote the
  // candidate's row.
  EXPECT_EQ(updated_at("A"), 5);
  EXPECT_EQ(media("A"), (std::vector<std::string>{"m-a /a.png old PRIMARY"}));
}

}  // namespace
}  // namespace parimonde::command
