// The writer's exact bytes: separators, escapes and shortest numbers, and that what it
// writes reads back to the same value.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::support::json {
namespace {

TEST(JsonWrite, PlacesSeparatorsWithoutWhiteSpace) {
  Writer w;
  // Each call returns the writer, so a whole text is one chain. The commas and colons come from
  // the writer, even around raw, whose bytes are otherwise copied as given.
  w.begin_object()
      .key("op")
      .string("set_goal")
      .key("goal")
      .begin_object()
      .key("goal")
      .string("shortlist")
      .key("k")
      .number(3)
      .end_object()
      .key("list")
      .begin_array()
      .end_array()
      .key("more")
      .begin_array()
      .number(std::int64_t{-1})
      .boolean(true)
      .null()
      .raw(R"({"kind":"tie"})")
      .begin_object()
      .end_object()
      .end_array()
      .end_object();
  EXPECT_EQ(w.text(), R"({"op":"set_goal","goal":{"goal":"shortlist","k":3},"list":[],)"
                      R"("more":[-1,true,null,{"kind":"tie"},{}]})");
  // Copied before take, which hands over the text that the comparison needs.
  const std::string written = w.text();
  EXPECT_EQ(w.take(), written);
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The byte string with a NUL needs its length given, or it would end at once. DEL, the slash and
  // U+2028 are not escaped, since JSON does not ask for it.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // A string inside a Value must give the same bytes as append_string does.
    EXPECT_EQ(write(Value(c.in)), c.out);
    auto back = parse(out);
    ASSERT_TRUE(back) << out;
    EXPECT_EQ(back->root().get<std::string>(), c.in);
  }

  // Bytes that are not UTF-8 become U+FFFD, one for each longest broken start, so that the
  // text still reads; well-formed characters at the edges of the ranges stay as they are.
  const std::string r = "\xef\xbf\xbd";
  // What counts is how far a sequence could still have been valid. E2 82 is a proper start cut
  // short and gives one mark, while in ED A0 80 the second byte already cannot follow the first,
  // so each of the three bytes gives its own. The last text holds U+D7FF, U+E000 and U+10FFFF, the
  // valid neighbours of the forbidden ranges. The literal a\xff is split from b because b would be
  // read as another hex digit.
  const Case broken[] = {
      {"a\xff"
       "b",
       "\"a" + r + "b\""},
      {"\xc0\xaf", "\"" + r + r + "\""},
      {"\xe0\x80\x80", "\"" + r + r + r + "\""},
      {"\xed\xa0\x80", "\"" + r + r + r + "\""},
      {"\xf4\x90\x80\x80", "\"" + r + r + r + r + "\""},
      {"x\xe2\x82", "\"x" + r + "\""},
      {"\xf0\x9f\x98"
       "x\x80",
       "\"" + r + "x" + r + "\""},
      {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", "\"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\""},
  };
  for (const auto& c : broken) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_TRUE(parse(out)) << out;
  }
}

// The size a measuring writer gives is the length of the text, whatever it escapes, so a
// text written into a buffer of that size is never copied while it grows.
// Pieces copied in together are the pieces written one by one, wherever they fall: first in
// an array, after a key, after other values, and megabytes of them copied among threads.
TEST(JsonWrite, PiecesCopiedInTogetherAreThePiecesOneByOne) {
  std::vector<std::string> many;
  // Each piece is an object and a string with a comma between them, a little over 700 bytes, so
  // 3000 of them come to about two megabytes.
  for (int k = 0; k < 3000; ++k)
    many.push_back(fmt::format(R"({{"k":{}}},"{}")", k, std::string(700, 'x')));
  const std::vector<std::vector<std::string>> cases = {
      {}, {"1"}, {R"({"a":1})", "[]", R"("s")"}, many};
  for (const std::vector<std::string>& pieces : cases) {
    SCOPED_TRACE(pieces.size());
    const auto write_all = [&](Writer& w, bool together) {
      w.begin_object().key("first").begin_array();
      if (together) {
        w.raw_all(pieces);
      } else {
        for (const std::string& p : pieces) w.raw(p);
      }
      w.end_array().key("after");
      // A key takes exactly one value, so at most the first piece is used here, and null stands in
      // when there are none.
      const auto one =
          std::span<const std::string>(pieces).first(std::min<std::size_t>(1, pieces.size()));
      if (one.empty())
        w.null();
      else if (together)
        w.raw_all(one);
      else
        w.raw(one[0]);
      // The numbers on both sides check that the separators are right before and after the pieces.
      // With no pieces the array must be [1,2], without a stray comma.
      w.key("more").begin_array().number(1);
      if (together) {
        w.raw_all(pieces);
      } else {
        for (const std::string& p : pieces) w.raw(p);
      }
      w.number(2).end_array().end_object();
    };
    Writer one_by_one, together, measure = Writer::measuring();
    write_all(one_by_one, false);
    write_all(together, true);
    // The measuring writer goes through the joined path too, so its count has to cover the
    // separators that raw_all puts between pieces.
    write_all(measure, true);
    EXPECT_EQ(together.text(), one_by_one.text());
    EXPECT_EQ(measure.size(), one_by_one.size());
  }
}

TEST(JsonWrite, MeasuringCountsExactlyWhatIsWritten) {
  std::string long_text;
  // Each round adds 10 bytes that are written as 16: the tab, both quotes and the newline double,
  // and the broken byte becomes the three bytes of U+FFFD.
  for (int i = 0; i < 2000; ++i) long_text += "line\t\"q\"\xff\n";
  const std::string texts[] = {"",
                               "plain",
                               "q\"b\\s/",
                               std::string("\x00\x1f\x7f", 3),
                               "\xf0\x9f\x98x\x80",
                               "caf\xc3\xa9",
                               long_text};
  auto write_all = [&](Writer& w) {
    w.begin_object();
    for (const auto& t : texts) {
      w.key(t).begin_array().string(t).number(-1.5).number(std::uint64_t{7}).boolean(false);
      w.null().raw(R"({"kind":"tie"})").value(Value(t)).end_array();
    }
    w.end_object();
  };
  Writer plain;
  write_all(plain);
  Writer measure = Writer::measuring();
  write_all(measure);
  // The long text is 20,000 bytes and is written three times, as key, string and value, at 32,000
  // bytes each. That makes 96,000, above the 80,000 asked for, and proves that the escapes were
  // exercised.
  EXPECT_GT(plain.size(), 4 * long_text.size());
  EXPECT_EQ(measure.size(), plain.size());
  EXPECT_LT(measure.text().size(), 8192u);  // it keeps no more than the last few tokens
  const std::string sized = sized_text(write_all);
  EXPECT_EQ(sized, plain.text());
  // Holds only if the buffer was reserved at the exact length and never grew. The text must stay
  // long, as a short string has a fixed capacity larger than its size.
  EXPECT_EQ(sized.capacity(), sized.size());
}

TEST(JsonWrite, WritesShortestNumbers) {
  struct Case {
    double d;
    std::string out;
  };
  // Whole numbers keep a ".0" so that they read back as floats. Plain digits are used up to 1e15
  // and an exponent from 1e16; on the small side 0.0001 is plain and 1e-7 is not. JSON has no NaN
  // or infinity, so they become null.
  const Case doubles[] = {
      {0.1, "0.1"},
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {4.5, "4.5"},
      {-2.75, "-2.75"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : doubles) {
    EXPECT_EQ(Writer().number(c.d).text(), c.out);
    EXPECT_EQ(write(Value(c.d)), c.out);
    // A null cannot be read back as a number, so these cases end here.
    if (!std::isfinite(c.d)) continue;
    auto back = parse(c.out);
    ASSERT_TRUE(back) << c.out;
    // Compared apart from the value, since 0.0 and -0.0 are equal.
    EXPECT_EQ(std::signbit(back->root().get<double>()), std::signbit(c.d));
    EXPECT_EQ(back->root().get<double>(), c.d) << c.out;
  }
  struct FloatCase {
    float f;
    std::string out;
  };
  // The digits are the shortest for a float. Widened to double first, 0.1f would come out as
  // 0.10000000149011612.
  const FloatCase floats[] = {
      {0.1f, "0.1"},       {0.25f, "0.25"},
      {1.0f, "1.0"},       {3.4028235e38f, "3.4028235e38"},
      {1e-6f, "0.000001"}, {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : floats) {
    EXPECT_EQ(Writer().number(c.f).text(), c.out);
    if (!std::isfinite(c.f)) continue;
    EXPECT_EQ(static_cast<float>(parse(c.out)->root().get<double>()), c.f) << c.out;
  }
  EXPECT_EQ(Writer().number(std::numeric_limits<std::int64_t>::min()).text(),
            "-9223372036854775808");
  EXPECT_EQ(Writer().number(std::numeric_limits<std::uint64_t>::max()).text(),
            "18446744073709551615");
  // An unsigned int stays an integer; taken as a floating point number it would gain a ".0".
  EXPECT_EQ(Writer().number(7u).text(), "7");
}

TEST(JsonWrite, WholeValuesRoundTripByteForByte) {
  // These texts are already in the writer's own form, such as -0.0 with its point and no spaces,
  // or the bytes could not match. The key b before a shows that the order is kept.
  const std::string texts[] = {
      R"({"x":0.25,"y":0.5,"width":0.5,"height":0.25})",
      R"({"b":[1,-2,3.5,"s",null,true,false,{}],"a":{"z":[[]],"y":""}})",
      R"([18446744073709551615,-9223372036854775808,1e300,-0.0])",
  };
  for (const auto& t : texts) {
    auto doc = parse(t);
    ASSERT_TRUE(doc) << t;
    EXPECT_EQ(write(doc->root()), t);
    EXPECT_EQ(Writer().value(doc->root()).text(), t);
  }
  Value v = Value::object();
  v["n"] = std::nan("");
  v["i"] = -4;
  EXPECT_EQ(write(v), R"({"n":null,"i":-4})");
}

}  // namespace
}  // namespace parimonde::support::json
