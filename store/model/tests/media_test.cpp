/*
 * Checks how media tokens, focal regions and the role and checksum lists are read from JSON and
 * written back. Most inputs are small JSON texts put through json::read_text with one of the
 * model's readers; the value is compared, written with a fresh json::Writer, and in the region
 * test read again. Refused texts are judged by the start of their error message, so the tests pin
 * the wording as well as the failure. The tests share no state.
 */
#include "store/model/media.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::store::model {
namespace {

// The caller names T while Reader is deduced from the argument, so what the reader returns has to
// convert to json::Result<T>.
template <class T, class Reader>
json::Result<T> read(const std::string& text, Reader reader) {
  return json::read_text(text, reader);
}

// Gives the whole message; the comparison with the expected beginning is done by the caller.
std::string starts(const json::Error& e) { return e.message; }

// A text that reads gives "read", which begins with none of the expected messages, so an
// unexpected success shows up as an ordinary mismatch and error() is not called on a success.
template <class T>
std::string refusal(const json::Result<T>& r) {
  return r ? std::string("read") : r.error().message;
}

// "DOCUMENT" is a token of both types, so the type asked for decides the value, not the text.
TEST(MediaTokens, ReadByteForByteIntoTheirOwnType) {
  EXPECT_EQ(*read<MediaKind>(R"("IMAGE")", read_token<MediaKind>), MediaKind::Image);
  EXPECT_EQ(*read<MediaKind>(R"("DOCUMENT")", read_token<MediaKind>), MediaKind::Document);
  EXPECT_EQ(*read<MediaRole>(R"("DOCUMENT")", read_token<MediaRole>), MediaRole::Document);
  EXPECT_EQ(*read<MediaKind>(R"("OTHER")", read_token<MediaKind>), MediaKind::Other);

  struct Case {
    std::string text;
    std::string message;
  };
  // Only the first case spells out the full list of tokens. The others cover a leading space,
  // which is not trimmed, a token that belongs to MediaRole, and JSON values that are not strings.
  const Case kinds[] = {
      {R"("image")",
       "unknown variant `image`, expected one of `IMAGE`, `AUDIO`, `VIDEO`, "
       "`TEXT`, `DOCUMENT`, `OTHER`"},
      {R"(" IMAGE")", "unknown variant ` IMAGE`"},
      {R"("DETAIL")", "unknown variant `DETAIL`"},
      {R"(null)", "invalid type: null"},
      {R"(1)", "invalid type: integer `1`"},
      {R"(["IMAGE"])", "invalid type: sequence"},
  };
  for (const auto& c : kinds) {
    auto k = read<MediaKind>(c.text, read_token<MediaKind>);
    ASSERT_FALSE(k.has_value()) << c.text;
    // With a start position of 0, rfind can match only at index 0, so a result of 0 means the
    // message begins with the expected text; anything else gives npos.
    EXPECT_EQ(starts(k.error()).rfind(c.message, 0), 0u) << c.text << ": " << k.error().message;
  }
  // "AUDIO" is a kind but not a role. The whole message is compared here, which fixes the role
  // tokens and their order.
  auto role = read<MediaRole>(R"("AUDIO")", read_token<MediaRole>);
  ASSERT_FALSE(role.has_value());
  EXPECT_EQ(role.error().message,
            "unknown variant `AUDIO`, expected one of `PRIMARY`, `CONTEXT`, `DETAIL`, `DOCUMENT`");

  json::Writer w;
  w.begin_array();
  write_token(w, MediaKind::Video);
  write_token(w, MediaRole::Context);
  w.end_array();
  EXPECT_EQ(w.text(), R"(["VIDEO","CONTEXT"])");
}

TEST(FocalRegionJson, ReadsAnyNumberAndWritesTheShortest32BitForm) {
  struct Case {
    std::string text;
    FocalRegion expected;
    // When this is empty the written text is not compared, and only the reading back is checked.
    std::string written;
  };
  // The unknown "note" is skipped, and members given in reverse are still written as x, y, width,
  // height. 1e-50 lies below the smallest 32-bit float and becomes 0, while 3.4e38 still fits
  // under the largest, about 3.4028e38.
  const Case cases[] = {
      {R"({"x": 0.25, "y": 0.5, "width": 0.5, "height": 0.25, "note": "a"})",
       {0.25f, 0.5f, 0.5f, 0.25f},
       R"({"x":0.25,"y":0.5,"width":0.5,"height":0.25})"},
      {R"({"x": 1, "y": 0, "width": 1, "height": 1})", {1, 0, 1, 1}, ""},
      {R"({"height":0.3,"width":0.2,"y":-0.1,"x":0.1})",
       {0.1f, -0.1f, 0.2f, 0.3f},
       R"({"x":0.1,"y":-0.1,"width":0.2,"height":0.3})"},
      // Narrowed to the nearest 32-bit float, then written as its shortest form.
      {R"({"x":0.123456789,"y":3.4e38,"width":1e-50,"height":2})",
       {0.123456789f, 3.4e38f, 0.0f, 2},
       ""},
  };
  for (const auto& c : cases) {
    auto r = read<FocalRegion>(c.text, read_focal_region);
    // The streamed part runs only when the assertion fails, so error() is not reached for a region
    // that was read.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().describe();
    EXPECT_EQ(*r, c.expected) << c.text;
    json::Writer w;
    write(w, *r);
    if (!c.written.empty()) {
      EXPECT_EQ(w.text(), c.written);
    }
    // The short form must lose nothing: 0.1 is written as 0.1, not with the digits of a wider
    // double, and has to give the same float again.
    auto back = read<FocalRegion>(w.text(), read_focal_region);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *r) << w.text();
  }

  json::Writer w;
  w.begin_array();
  // An absent region still takes its place in the array, as null.
  write(w, std::optional<FocalRegion>());
  w.end_array();
  EXPECT_EQ(w.text(), "[null]");
}

TEST(FocalRegionJson, Refuses) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Several members may be missing at once; the first in the order x, y, width, height is named,
  // so a text with only x and y is refused for width.
  const Case cases[] = {
      {R"({"x":0,"y":0})", "missing field `width`"},
      {R"({"y":0,"width":1,"height":1})", "missing field `x`"},
      {R"({"x":0,"x":1,"y":0,"width":1,"height":1})", "duplicate field `x`"},
      // Members are read as met: a bad one is refused before a missing one is named.
      {R"({"height":"1","x":0,"y":0})", "invalid type: string"},
      {R"({"x":"0","y":0,"width":1,"height":1})", "invalid type: string"},
      {R"({"x":null,"y":0,"width":1,"height":1})", "invalid type: null"},
      {R"({"x":true,"y":0,"width":1,"height":1})", "invalid type: boolean"},
      // Infinite once narrowed: it would be written as null and never read back.
      {R"({"x":1e39,"y":0,"width":1,"height":1})", "invalid value: floating point"},
      {R"({"x":0,"y":0,"width":-3.5e38,"height":1})", "invalid value: floating point"},
      {R"(null)", "invalid type: null"},
      {R"([0,0,1,1])", "invalid type: sequence"},
      {R"("0,0,1,1")", "invalid type: string"},
  };
  for (const auto& c : cases) {
    auto r = read<FocalRegion>(c.text, read_focal_region);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.text << ": " << r.error().message;
  }
}

TEST(MediaPairLists, KeepStoredOrderAndRefuseOtherShapes) {
  // The list is not treated as a map: m1 appears twice with different roles, an empty id is
  // accepted, and all three pairs come back in the order they were stored.
  auto roles =
      read<RoleList>(R"([["m1","PRIMARY"],["","DETAIL"],["m1","DETAIL"]])", read_role_list);
  ASSERT_TRUE(roles.has_value()) << roles.error().describe();
  EXPECT_EQ(*roles, (RoleList{{MediaId("m1"), MediaRole::Primary},
                              {MediaId(""), MediaRole::Detail},
                              {MediaId("m1"), MediaRole::Detail}}));
  json::Writer w;
  write(w, *roles);
  EXPECT_EQ(w.text(), R"([["m1","PRIMARY"],["","DETAIL"],["m1","DETAIL"]])");
  EXPECT_EQ(read<RoleList>("[]", read_role_list)->size(), 0u);

  // A null checksum means absent, not an empty string, and is written as null again.
  auto sums = read<ChecksumList>(R"([["m1",null],["m2","ab12"]])", read_checksum_list);
  ASSERT_TRUE(sums.has_value()) << sums.error().describe();
  EXPECT_EQ(*sums,
            (ChecksumList{{MediaId("m1"), std::nullopt}, {MediaId("m2"), std::string("ab12")}}));
  json::Writer c;
  write(c, *sums);
  EXPECT_EQ(c.text(), R"([["m1",null],["m2","ab12"]])");

  struct Case {
    std::string text;
    bool roles;  // which list is read
    std::string message;
  };
  // Each pair must have exactly two elements. In the checksum list null is allowed in second place
  // but not as the id, so [null,null] is refused for its first element.
  const Case cases[] = {
      {R"(null)", true, "invalid type: null"},
      {R"({})", true, "invalid type: map"},
      {R"([["m1"]])", true, "invalid length 1"},
      {R"([["m1","PRIMARY","x"]])", true, "invalid length 3"},
      {R"(["m1"])", true, "invalid type: string"},
      {R"([[1,"PRIMARY"]])", true, "invalid type: integer `1`"},
      {R"([["m1","primary"]])", true, "unknown variant `primary`"},
      {R"([["m1","IMAGE"]])", true, "unknown variant `IMAGE`"},
      {R"([["m1",5]])", false, "invalid type: integer `5`"},
      {R"([["m1"]])", false, "invalid length 1"},
      {R"([[null,null]])", false, "invalid type: null"},
      {R"("m1")", false, "invalid type: string"},
  };
  for (const auto& k : cases) {
    // The two readers give different result types, so each branch is reduced to a string before
    // the conditional can join them.
    const std::string message = k.roles ? refusal(json::read_text(k.text, read_role_list))
                                        : refusal(json::read_text(k.text, read_checksum_list));
    EXPECT_EQ(message.rfind(k.message, 0), 0u) << k.text << ": " << message;
  }
}

}  // namespace
}  // namespace parimonde::store::model
