/*
 * Checks how a structured table becomes named candidates, quoted attributes and blocks with stable
 * ids. A test writes a small CSV or JSON file, reads it into a StructuredTable, then asks
 * candidates_at_least for the records named by one field, or block_scoped for a record's block
 * under a decision. Each attribute carries a quote with up to 160 characters of file text on
 * either side. candidates_for_folder does the whole run from a path and picks the name field
 * itself.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apps/desktop/importing/structured.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::desktop::importing::structured {
namespace {

using ingest::testing::ScratchFolder;

class Names : public ::testing::Test {
 protected:
  StructuredTable table(std::string_view name, std::string_view text) {
    auto t = read(dir_.write(std::string(name), text));
    EXPECT_TRUE(t) << t.error().message();
    // A failed read is already recorded by the expectation, so an empty table lets the test go on
    // instead of dereferencing an error.
    return t ? std::move(*t) : StructuredTable{};
  }
  // Turns the result into one string, with "(named)" for success, so that a single comparison
  // covers both outcomes.
  std::string refusal(const StructuredTable& t, std::string_view field, std::uint64_t minimum) {
    auto c = t.candidates_at_least(field, minimum);
    return c ? std::string("(named)") : c.error().message();
  }
  ScratchFolder dir_;
};

TEST_F(Names, Refusals) {
  const auto three = table("p.csv", "Name,price\nLamp,10\nDesk,20\n,30\n");
  EXPECT_EQ(refusal(three, "nope", 1), "Choose the field that contains candidate names.");
  // The nameless row is record 4 because the header counts as 1. The field is found despite the
  // spaces around it, and the message uses the trimmed name.
  EXPECT_EQ(refusal(three, " Name ", 1), "Record 4 has no value in Name.");
  // Names are compared without regard to case, and the message shows the later spelling.
  EXPECT_EQ(refusal(table("d.csv", "name\nLamp\nLAMP\n"), "name", 1),
            "The candidate name LAMP appears more than once.");
  const auto one = table("o.csv", "name\nLamp\n");
  EXPECT_EQ(refusal(one, "name", 1), "(named)");
  EXPECT_EQ(refusal(one, "name", 2), "A comparison needs at least two named records.");
  // With no records at all even a minimum of 1 is refused, in the same words as a minimum of 2.
  EXPECT_EQ(refusal(table("e.csv", "name\n"), "name", 1),
            "A comparison needs at least two named records.");
}

TEST_F(Names, AttributesQuoteTheirValueInPlace) {
  const std::string text = "name,price,note\n10 Lamp,10, \nDesk,25,plain\n";
  const auto t = table("prices.csv", text);
  const auto named = t.candidates_at_least("NAME", 2);
  ASSERT_TRUE(named) << named.error().message();
  const Candidate& lamp = (*named)[0];
  EXPECT_EQ(lamp.name, "10 Lamp");
  EXPECT_EQ(lamp.raw, "10 Lamp,10, ");
  EXPECT_EQ(lamp.line_start, 2u);
  // A blank note gives no attribute; the price is found in its own field, not in the name.
  ASSERT_EQ(lamp.attributes.size(), 1u);
  const command::Extracted& price = lamp.attributes[0];
  EXPECT_EQ(price.key, "price");
  EXPECT_EQ(price.value, "10");
  // The reference is the file name without its folder, then the record's first and last line.
  EXPECT_EQ(price.source_ref, "prices.csv:2-2");
  EXPECT_FALSE(price.proposed);
  ASSERT_TRUE(price.provenance);
  EXPECT_EQ(price.provenance->document, (dir_ / "prices.csv").string());
  EXPECT_EQ(price.provenance->span.before, "name,price,note\n10 Lamp,");
  EXPECT_EQ(price.provenance->span.quote, "10");
  EXPECT_EQ(price.provenance->span.after, ", \nDesk,25,plain\n");
  EXPECT_FALSE(price.provenance->page || price.provenance->sheet || price.provenance->rect ||
               price.provenance->picture || price.provenance->confidence);
  // Desk has both a price and a note. The name field itself does not become an attribute.
  EXPECT_EQ((*named)[1].attributes.size(), 2u);
}

TEST_F(Names, ContextIsCutAtOneHundredSixtyCharacters) {
  const std::string pad(200, 'x');
  const std::string text = "name,note\nA," + pad + "\nB,\xC3\xA9" + pad + "\xC3\xA9\n";
  const auto named = table("c.csv", text).candidates_at_least("name", 2);
  ASSERT_TRUE(named);
  const auto& b = (*named)[1].attributes[0].provenance->span;
  // 160 characters, the two-byte é counted once.
  EXPECT_EQ(b.before, pad.substr(0, 157) + "\nB,");
  const auto& a = (*named)[0].attributes[0].provenance->span;
  // Only 12 characters come before the value, so the context starts at the beginning of the file.
  EXPECT_EQ(a.before, "name,note\nA,");
  // The line break, B and comma make 3 characters, é makes 1 and the padding 156: 160 characters
  // in 161 bytes.
  EXPECT_EQ(a.after, "\nB,\xC3\xA9" + pad.substr(0, 156));
  // The last record's after runs to the end of the file.
  EXPECT_EQ(b.after, "\n");
}

TEST_F(Names, ValueNotInTheRecordTakesTheRecordsSurroundings) {
  const auto named =
      table("q.csv", "name,note\nA,\"say \"\"hi\"\"\"\nB,x\n").candidates_at_least("name", 2);
  ASSERT_TRUE(named);
  const auto& span = (*named)[0].attributes[0].provenance->span;
  // The file doubles the inner quotes, so the unescaped value cannot be found in the raw record.
  // The context then comes from around the whole record: the header line before it and B's line
  // after it.
  EXPECT_EQ(span.quote, "say \"hi\"");
  EXPECT_EQ(span.before, "name,note\n");
  EXPECT_EQ(span.after, "\nB,x\n");
}

TEST_F(Names, JsonRecordsQuoteFromTheirSpans) {
  const auto named =
      table("j.json", "[{\"name\":\"Lamp\",\"price\":10},{\"name\":\"Desk\",\"price\":5e-1}]")
          .candidates_at_least("name", 2);
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)[0].attributes[0].provenance->span.before, "[{\"name\":\"Lamp\",\"price\":");
  EXPECT_EQ((*named)[0].attributes[0].source_ref, "j.json:1-1");
  // 5e-1 is held as 0.5, which the record's text does not hold.
  EXPECT_EQ((*named)[1].attributes[0].value, "0.5");
  // As the value is not found, the text after it starts at the end of the record, where only the
  // closing bracket is left.
  EXPECT_EQ((*named)[1].attributes[0].provenance->span.after, "]");
}

TEST(Chars, LastAndFirst) {
  const std::string e = "\xC3\xA9";
  std::string many;
  // 170 characters of two bytes each, so a cut that counted bytes would give a different length,
  // and one at an odd offset would split a character.
  for (int i = 0; i < 170; ++i) many += e;
  EXPECT_EQ(last_chars("", ""), "");
  EXPECT_EQ(last_chars("ab", "cd"), "abcd");
  EXPECT_EQ(last_chars(many, "xy"), many.substr(0, 158 * 2) + "xy");
  // The joined text has 171 characters. Keeping the last 160 drops the "a" and ten é, which is 20
  // bytes of many.
  EXPECT_EQ(last_chars("a", many), many.substr(10 * 2));
  EXPECT_EQ(first_chars("xy", many), "xy" + many.substr(0, 158 * 2));
  EXPECT_EQ(first_chars(many, "z"), many.substr(0, 160 * 2));
}

TEST_F(Names, BlocksAreScopedAndStable) {
  const auto t = table("b.csv", "name\nLamp\nDesk\n");
  const auto lamp = t.block_scoped(0, "dec-1");
  // 11 characters of prefix, 16 hex digits, then a colon and the counter.
  EXPECT_EQ(lamp.id.size(), std::string("structured:").size() + 16 + 2);
  EXPECT_TRUE(lamp.id.starts_with("structured:"));
  EXPECT_TRUE(lamp.id.ends_with(":0"));
  EXPECT_EQ(lamp.id.substr(11, 16).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(lamp.document, (dir_ / "b.csv").string());
  EXPECT_EQ(lamp.position, 0u);
  EXPECT_EQ(lamp.line_start, 2u);
  EXPECT_EQ(lamp.text, "Lamp");
  ASSERT_TRUE(lamp.provenance);
  EXPECT_EQ(lamp.provenance->span.before, "name\n");
  EXPECT_EQ(lamp.provenance->span.quote, "Lamp");
  EXPECT_EQ(lamp.provenance->span.after, "\nDesk\n");

  // Reading a rewritten but identical file gives an equal block. The next lines change one thing
  // each, the decision, a trailing space in the record and the path, and each must change the id.
  EXPECT_EQ(table("b.csv", "name\nLamp\nDesk\n").block_scoped(0, "dec-1"), lamp);
  EXPECT_NE(t.block_scoped(0, "dec-2").id, lamp.id);
  EXPECT_NE(table("b.csv", "name\nLamp \nDesk\n").block_scoped(0, "dec-1").id, lamp.id);
  EXPECT_NE(table("c.csv", "name\nLamp\nDesk\n").block_scoped(0, "dec-1").id, lamp.id);
  // Equal record texts count up.
  EXPECT_TRUE(table("r.csv", "name\nLamp\nLamp\n").block_scoped(1, "dec-1").id.ends_with(":1"));
}

TEST_F(Names, FolderTablesChooseTheirNameField) {
  // The leftmost column does not simply win: Supplier is taken over Model, Candidate over name and
  // NAME over title. The sku table, with none of these, uses its first column.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Model,Supplier\nM1,Acme\nM2,Bolt\n", "Acme"},
      {"sku,price\nA-1,3\nB-2,4\n", "A-1"},
      {"name,Candidate\nn1,Alpha\nn2,Beta\n", "Alpha"},
      {"title,NAME\nt,n\nu,m\n", "n"},
  };
  for (const auto& [text, first] : cases) {
    const auto rows = candidates_for_folder(dir_.write("f.csv", text), "dec-1");
    ASSERT_TRUE(rows) << text;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].candidate.name, first) << text;
    EXPECT_EQ((*rows)[1].block.position, 1u);
    EXPECT_EQ((*rows)[1].block.text, (*rows)[1].candidate.raw);
  }
  // One named record is enough here, unlike a call to candidates_at_least with a minimum of 2.
  EXPECT_TRUE(candidates_for_folder(dir_.write("one.csv", "name\nLamp\n"), "d"));
  EXPECT_EQ(candidates_for_folder(dir_.write("x.txt", "name\nLamp\n"), "d").error().message(),
            "Choose a .csv or .json file.");
}

}  // namespace
}  // namespace parimonde::desktop::importing::structured
