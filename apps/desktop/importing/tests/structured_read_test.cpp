/*
 * Checks the step from file bytes to a StructuredTable, for CSV and for JSON. read looks at the
 * size, the extension and the kind of file, decodes CSV bytes to UTF-8, and returns the fields
 * plus records that hold raw text, byte offsets, line numbers, trimmed values and a span for each
 * value. Later steps quote from the file through these offsets, so the tests compare raw text with
 * the matching slice of the input. Refusals are compared as whole sentences, since the exact
 * wording is part of what is checked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "apps/desktop/importing/structured.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::desktop::importing::structured {
namespace {

using ingest::testing::ScratchFolder;
using namespace std::string_literals;
using Span = std::pair<std::uint64_t, std::uint64_t>;

// Gives "(read)" for success, so a file that is wrongly accepted shows up as a plain mismatch
// instead of an access to a missing error.
std::string sentence(const Result<StructuredTable>& r) {
  return r ? std::string("(read)") : r.error().message();
}

// None of these paths needs to exist. Only the last extension counts, in any case, and a name that
// is just ".csv" has no extension.
TEST(IsStructured, LooksAtTheNameOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/data/Prices.CSV", true}, {"data.Json", true},  {"a/b.csv", true}, {"/data/.csv", false},
      {"table.csv.txt", false},   {"/data/..", false},  {"/", false},      {"noext", false},
      {"x.jsonl", false},         {"x.c\xFFsv", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(is_structured(std::string(path)), want) << path;
}

TEST(ReadCsv, OffsetsSpansAndLines) {
  ScratchFolder dir;
  const std::string text = "name,price\n\"Acme, Inc.\",12\n, \nLamp,10,extra\nOne\n";
  const auto table = read(dir.write("t.csv", text));
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_EQ(table->fields, (std::vector<std::string>{"name", "price"}));
  EXPECT_EQ(table->text, text);
  ASSERT_EQ(table->records.size(), 3u);

  const StructuredRecord& acme = table->records[0];
  EXPECT_EQ(acme.raw, "\"Acme, Inc.\",12");
  EXPECT_EQ(acme.number, 2u);
  // start and end are byte offsets into the table's text, with end exclusive.
  EXPECT_EQ(text.substr(acme.start, acme.end - acme.start), acme.raw);
  EXPECT_EQ(acme.values,
            (std::map<std::string, std::string>{{"name", "Acme, Inc."}, {"price", "12"}}));
  // Spans count from the start of the record's raw text and include the quotes: the quoted name
  // takes 12 bytes, the comma sits at 12, and the price fills 13 to 15.
  EXPECT_EQ(acme.spans.at("name"), Span(0, 12));
  EXPECT_EQ(acme.spans.at("price"), Span(13, 15));
  EXPECT_EQ(acme.line_start, 2u);
  EXPECT_EQ(acme.line_end, 2u);

  // The blank row ", " is dropped but keeps its number; a third field is ignored.
  const StructuredRecord& lamp = table->records[1];
  EXPECT_EQ(lamp.number, 4u);
  EXPECT_EQ(lamp.line_start, 4u);
  EXPECT_EQ(lamp.line_end, 4u);
  EXPECT_EQ(lamp.values.size(), 2u);
  EXPECT_EQ(lamp.spans.size(), 2u);

  const StructuredRecord& one = table->records[2];
  // A short row has no entry at all for the missing price, neither an empty value nor a span.
  EXPECT_EQ(one.values, (std::map<std::string, std::string>{{"name", "One"}}));
  EXPECT_EQ(one.spans, (std::map<std::string, Span>{{"name", {0, 3}}}));
}

TEST(ReadCsv, BlankRowBetweenHeaderAndRecord) {
  ScratchFolder dir;
  const auto table = read(dir.write("t.csv", "name,price\n, \nLamp,10"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->records.size(), 1u);
  // The header is 1 and the blank row 2, so Lamp is 3 although it is the only record kept.
  EXPECT_EQ(table->records[0].number, 3u);
  EXPECT_EQ(table->records[0].line_start, 3u);
  EXPECT_EQ(table->records[0].line_end, 3u);
  EXPECT_EQ(table->records[0].raw, "Lamp,10");
}

TEST(ReadCsv, LineBreaksAtTheEdges) {
  ScratchFolder dir;
  const std::string text = "name,note\r\nA,\"two\r\nlines\"\r\nB,x\r\n\r\n\r\nC,y";
  const auto table = read(dir.write("t.csv", text));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->records.size(), 3u);
  const auto& a = table->records[0];
  EXPECT_EQ(a.raw, "A,\"two\r\nlines\"");
  EXPECT_EQ(a.values.at("note"), "two\r\nlines");
  EXPECT_EQ(a.line_end, a.line_start + 1);
  EXPECT_EQ(table->records[1].raw, "B,x");
  for (const auto& r : {a, table->records[1]}) {
    EXPECT_FALSE(r.raw.starts_with('\r') || r.raw.starts_with('\n')) << r.raw;
    EXPECT_FALSE(r.raw.ends_with('\r') || r.raw.ends_with('\n')) << r.raw;
  }
  // Only one line break is skipped at the front: an empty line before C stays in its text.
  const auto& c = table->records[2];
  EXPECT_EQ(c.raw, "\r\nC,y");
  EXPECT_EQ(c.line_start, 6u);
  // The empty lines take no record number, unlike a blank row with a comma: the header is 1, A is
  // 2, B is 3 and C is 4.
  EXPECT_EQ(c.number, 4u);
  EXPECT_EQ(c.line_end, 7u);
  EXPECT_EQ(text.substr(c.start, c.end - c.start), c.raw);
}

TEST(ReadCsv, HeaderOnlyAndHeaderFaults) {
  ScratchFolder dir;
  const auto only = read(dir.write("h.csv", "a, b \n"));
  ASSERT_TRUE(only);
  // Headings are trimmed, and a header without records is a valid table rather than a refusal.
  EXPECT_EQ(only->fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(only->records.empty());

  // Headings are compared after trimming and lower-casing, accented letters included. The unclosed
  // quote is reported at the line where it opens, not at the end of the file where the reader
  // finds out.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "No fields were found in that file."},
      {"\n\n", "No fields were found in that file."},
      {"name,price,\nx,1,2", "Every CSV column needs a heading."},
      {"Name,name \nx,y", "Field names must be unique."},
      // Full lower-casing: a final capital sigma becomes the final small sigma.
      {"\xCE\xA3\xCE\x91\xCE\xA3,\xCF\x83\xCE\xB1\xCF\x82", "Field names must be unique."},
      {"\xC3\x89t\xC3\xA9,\xC3\xA9T\xC3\x89", "Field names must be unique."},
      {"name,price\n\"Acme,12\nLamp,3", "The quoted field that begins on line 2 is never closed."},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(sentence(read(dir.write("f.csv", text))), want) << text;
}

TEST(ReadCsv, IrregularQuotingKeepsItsText) {
  ScratchFolder dir;
  const auto table = read(dir.write("q.csv", "a,b\nsay \"hi\",\"x\"\"y\"z\n"));
  ASSERT_TRUE(table);
  // A quote that does not open the field is ordinary text.
  EXPECT_EQ(table->records[0].values.at("a"), "say \"hi\"");
  // Inside quotes a doubled quote stands for one, and text after the closing quote is added on: x,
  // a quote, y, then z.
  EXPECT_EQ(table->records[0].values.at("b"), "x\"yz");
}

TEST(Decoded, OneTableInFourEncodings) {
  // "name,price\nCafé,€3\n" in each encoding.
  const std::string utf8 =
      "name,price\nCaf\xC3\xA9,\xE2\x82\xAC"
      "3\n";
  // Writes each 16-bit unit as two bytes in the chosen order, without a byte order mark; the first
  // case adds its own.
  auto utf16 = [&](bool big_endian) {
    const std::u16string units = u"name,price\nCaf\u00E9,\u20AC3\n";
    std::string out;
    for (const char16_t u : units) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big_endian ? hi : lo;
      out += big_endian ? lo : hi;
    }
    return out;
  };
  // Only the first and third cases carry a mark. The second is known by its zero bytes at even
  // offsets, and the fourth is not valid UTF-8, so it is read as Windows-1252, where \x80 is the
  // euro sign. Literals are split before the 3 because a hex escape would take it as another
  // digit.
  const std::string cases[] = {
      "\xFF\xFE" + utf16(false),
      utf16(true),
      "\xEF\xBB\xBF" + utf8,
      "name,price\nCaf\xE9,\x80"
      "3\n",
      utf8,
  };
  for (const auto& bytes : cases) EXPECT_EQ(decoded(bytes), utf8);

  ScratchFolder dir;
  for (const auto& bytes : cases) {
    const auto table = read(dir.write("enc.csv", bytes));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->records.at(0).values.at("price"),
              "\xE2\x82\xAC"
              "3");
  }
}

TEST(Decoded, EdgesOfTheRules) {
  // The s suffix keeps what follows an embedded zero, where a plain literal would end. The
  // surrogate pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The five bytes that
  // Windows-1252 leaves undefined become the code points of the same number. In the last case one
  // bad byte at the end makes the valid euro sign before it come out as three characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a"},
      {"\xFF", "\xC3\xBF"},
      {"\xFF\xFE"
       "A\0B"s,
       "A"},                                              // odd last byte ignored
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\xFF\xFE\x3D\xD8\x41\x00"s,
       "\xEF\xBF\xBD"
       "A"},          // unpaired lead, then A
      {"A\0"s, "A"},  // no mark: little-endian
      {"\0A"s, "A"},  // more zeros on even offsets
      {"\xEF\xBB\xBF"
       "caf\xE9",
       "caf\xC3\xA9"},  // mark dropped, rest 1252
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\xE2\x82\xAC\x80", "\xC3\xA2\xE2\x80\x9A\xC2\xAC\xE2\x82\xAC"},  // whole input 1252
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decoded(in), out);
}

TEST(Read, SizeAndNameChecks) {
  ScratchFolder dir;
  // Exactly 16 MiB is read; one byte more is refused whatever the extension.
  std::string big = "name\nx\n";
  // The padding forms one last blank row, which is dropped, so the file stays a valid table and
  // only its size is tested.
  big.resize(kMaxStructuredBytes, ' ');
  EXPECT_TRUE(read(dir.write("big.csv", big)));
  big += ' ';
  EXPECT_EQ(sentence(read(dir.write("big.csv", big))),
            "That structured file is too large to import safely.");
  EXPECT_EQ(sentence(read(dir.write("big.txt", big))),
            "That structured file is too large to import safely.");
  // The content is a valid table; the extension alone causes the refusal.
  EXPECT_EQ(sentence(read(dir.write("small.txt", "name\nx"))), "Choose a .csv or .json file.");
  EXPECT_EQ(sentence(read(dir / "missing.csv")), "No such file or directory (os error 2)");
  // The pipe has no writer, so a plain blocking open would hang here. It has to be refused before
  // that.
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  EXPECT_EQ(sentence(read(dir / "pipe.csv")),
            "is not an ordinary file (a pipe, device or socket), so it has not been opened");
}

TEST(Read, TenThousandRecords) {
  ScratchFolder dir;
  std::string csv = "name\n";
  std::string json = "[";
  for (int i = 0; i < 10'000; ++i) {
    csv += fmt::format("r{}\n", i);
    // The array is left open so that each use below can close it or add one more item first.
    json += fmt::format("{}{{\"name\":\"r{}\"}}", i ? "," : "", i);
  }
  // The added empty line and blank row do not count towards the limit, so this file still holds
  // exactly 10,000 records.
  const auto ten = read(dir.write("t.csv", csv + "\n , \n"));
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->records.size(), 10'000u);
  // CSV numbers include the header, so the last of 10,000 records is 10,001.
  EXPECT_EQ(ten->records.back().number, 10'001u);
  const auto ten_json = read(dir.write("t.json", json + "]"));
  ASSERT_TRUE(ten_json);
  EXPECT_EQ(ten_json->records.size(), 10'000u);

  const std::string over = "This file has more than 10000 records.";
  EXPECT_EQ(sentence(read(dir.write("t.csv", csv + "one more\n"))), over);
  EXPECT_EQ(sentence(read(dir.write("t.json", json + ",{\"name\":\"x\"}]"))), over);
}

TEST(ReadJson, Sentences) {
  ScratchFolder dir;
  // Null values and blank keys give no field, and names that differ only in case clash even across
  // items. The columns count from 1: the unfinished array ends at its 13th character, and the
  // repeated key is reported at its closing quote, the 11th.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\"name\":\"Lamp\"}", "JSON must contain one top-level array of candidate objects."},
      {"[1,2]", "Every item in the JSON array must be an object."},
      {"[{\"name\":\"a\"},3]", "Every item in the JSON array must be an object."},
      {"[]", "No fields were found in that file."},
      {"[{\"name\":null}]", "No fields were found in that file."},
      {"[{\"  \":\"x\"}]", "No fields were found in that file."},
      {"[{\"Name\":\"a\"},{\"name\":\"b\"}]", "Field names must be unique."},
      {"[{\"name\":\"a\"}", "EOF while parsing a list at line 1 column 13"},
      {"[{\"a\":1,\"a\":2}]", "duplicate field `a` at line 1 column 11"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(sentence(read(dir.write("f.json", text))), want) << text;
}

TEST(ReadJson, FieldsValuesAndSpans) {
  ScratchFolder dir;
  const std::string text =
      "[\n  {\"price\": 10, \"name\": \"Lamp\", \"tags\": [\"a\", \"b\"], \"ok\": true,\n"
      "   \"blank\": \"   \", \"cost\": 1.50, \"spec\": {\"z\": 1, \"a\": [2]}},\n"
      "  {\"x\": \"name\", \"name\": \" Desk \"}\n]";
  const auto table = read(dir.write("t.json", text));
  ASSERT_TRUE(table) << table.error().message();
  // Key order within an item, first-seen order across items.
  EXPECT_EQ(table->fields, (std::vector<std::string>{"blank", "cost", "name", "ok", "price", "spec",
                                                     "tags", "x"}));
  ASSERT_EQ(table->records.size(), 2u);
  const auto& lamp = table->records[0];
  EXPECT_EQ(lamp.number, 1u);
  EXPECT_EQ(lamp.line_start, 2u);
  EXPECT_EQ(lamp.line_end, 3u);
  EXPECT_EQ(text.substr(lamp.start, lamp.end - lamp.start), lamp.raw);
  EXPECT_TRUE(lamp.raw.starts_with('{') && lamp.raw.ends_with('}'));
  // Values are held as text in a normal form: 1.50 loses its trailing zero, and nested objects are
  // written without spaces and with sorted keys. This is why a value need not appear literally in
  // the raw record.
  EXPECT_EQ(lamp.values, (std::map<std::string, std::string>{{"cost", "1.5"},
                                                             {"name", "Lamp"},
                                                             {"ok", "true"},
                                                             {"price", "10"},
                                                             {"spec", "{\"a\":[2],\"z\":1}"},
                                                             {"tags", "[\"a\",\"b\"]"}}));
  // A span runs from just after the member's colon to the end of the record.
  const auto [from, to] = lamp.spans.at("price");
  EXPECT_EQ(lamp.raw.substr(from, 3), " 10");
  // The span is wider than the value, unlike in CSV, so whoever quotes from it still has to search
  // for the value inside.
  EXPECT_EQ(to, lamp.raw.size());
  // The key "name" written as a value first: the span starts after the real key's colon.
  const auto& desk = table->records[1];
  EXPECT_EQ(desk.values.at("name"), "Desk");
  // The value is trimmed but the raw text keeps its spaces.
  EXPECT_EQ(desk.raw.substr(desk.spans.at("name").first), " \" Desk \"}");
}

TEST(ReadJson, BracketsInsideStringsDoNotEndAnItem) {
  ScratchFolder dir;
  // The first value holds a brace, a bracket and an escaped quote. A scan that ignored strings
  // would end the item at the first brace, and one that ignored the backslash would leave the
  // string too early.
  const auto table = read(dir.write("t.json", "[{\"a\":\"}]{\\\"\"}, {\"a\":\"x\"}]"));
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_EQ(table->records.size(), 2u);
  EXPECT_EQ(table->records[0].raw, "{\"a\":\"}]{\\\"\"}");
  EXPECT_EQ(table->records[0].values.at("a"), "}]{\"");
  EXPECT_EQ(table->records[1].raw, "{\"a\":\"x\"}");
}

}  // namespace
}  // namespace parimonde::desktop::importing::structured
