// Every kind of both unions from one fixture: read and written back byte for byte, and the
// debug text of replies.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "comparators/serve.hpp"

namespace parimonde::comparators::serve {
namespace {

// Reused wherever a kind carries a digest, since the round trip just has to return it unchanged.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Each text must already be in the exact form the writer produces, because the result is compared
// byte for byte: keys in field order, no spaces, empty optionals written as null. An entry that
// merely reads correctly, say with two keys swapped, would fail. A new ask kind needs an entry
// here.
const std::string kAsks[] = {
    R"({"ask":"join","decision":"dec-1","judge":{"id":"j1","identity":"Ada's laptop",)"
    R"("kind":"PERSON","senses":["IMAGE","TEXT","IMAGE"],"concurrency":2},"code":"",)"
    R"("instance":{"name":"Ada's laptop","id":"i-1"}})",
    R"({"ask":"the_question","decision":"dec-1"})",
    R"({"ask":"next","decision":"dec-1","judge":"j1","slice":["AUDIO","FILES"]})",
    R"({"ask":"evidence","lease":"L-0123456789abcdef0123456789abcdef","candidate":"cand-1"})",
    R"({"ask":"blob","lease":"L-1","hash":")" + kHash + R"("})",
    R"({"ask":"pieces","lease":"L-1","hash":")" + kHash + R"("})",
    R"({"ask":"piece","lease":"L-1","hash":")" + kHash +
        R"(","at":18446744073709551615,"length":4294967295})",
    R"({"ask":"judge","decision":"dec-1","judgement":{"lease":"L-1","verdict":"RIGHT",)"
    R"("because":"sharper \"edges\"\n\u0001é"}})",
    R"({"ask":"give_up","decision":"dec-1","lease":"L-1"})",
    R"({"ask":"standing","decision":"dec-1"})",
    R"({"ask":"listing","decision":"dec-1","manifest":{"machine":{"name":"m","id":"i-2"},)"
    R"("root":"/home/ada/Pictures","entries":[{"path":"a/b.png","size":10,"kind":"IMAGE",)"
    R"("hash":null}]}})",
    R"({"ask":"hashing","decision":"dec-1","machine":{"name":"m","id":"i-2"}})",
    R"({"ask":"surveyed","decision":"dec-1","manifest":{"machine":{"name":"m","id":"i-2"},)"
    R"("root":"/r","entries":[{"path":"x.txt","size":0,"kind":"TEXT","hash":")" +
        kHash + R"("}]}})",
    R"({"ask":"who_has","decision":"dec-1","hash":")" + kHash + R"("})",
    R"({"ask":"peer","decision":"dec-1","hash":")" + kHash + R"("})",
    R"({"ask":"annotations","decision":"dec-1","candidate":null,"left":"a","right":"b"})",
};

// The same rule of exact form applies to replies. The evidence body and the loci are free JSON, so
// their contents need not match any record; 3.5 and 4 must keep their forms, the integer not
// turning into 4.0. The hashing sizes are listed in ascending order, the order the debug table
// below expects whatever order they were given in.
const std::string kReplies[] = {
    R"({"reply":"joined","token":"0b6f3c1e-8d2a-4f7b-9c1d-2e3f4a5b6c7d","senses":["TEXT","VIDEO"],)"
    R"("criterion":"Which reads better?","criterion_version":4294967295})",
    R"({"reply":"question","criterion":"Which reads better?","criterion_version":0})",
    R"({"reply":"comparison","lease":{"id":"L-1","left":"a","right":"b","criterion":"c",)"
    R"("criterion_version":2,"slice":["FIGURES"],"judge":"j1","judged_as":"Ada",)"
    R"("expected_gain":7}})",
    R"({"reply":"wait","because":"every informative pair is out"})",
    R"({"reply":"evidence","of":"a","slice":["TEXT","FIGURES","IMAGE"],)"
    R"("body":{"attributes":[["price",{"type":"money","value":{"amount":1999,"currency":"EUR"}}]],)"
    R"("content":"x","title":"A"},"holdings":[{"hash":")" +
        kHash + R"(","size":262144,"called":"b.png","sense":"IMAGE"}]})",
    R"({"reply":"blob","hash":")" + kHash + R"(","base64":"dGVzdA=="})",
    R"({"reply":"pieces","chunked":{"whole":")" + kHash + R"(","size":20,"pieces":[{"hash":")" +
        kHash + R"(","length":16},{"hash":")" + kHash + R"(","length":4}]}})",
    R"({"reply":"piece","hash":")" + kHash + R"(","at":16,"base64":""})",
    R"({"reply":"recorded","crosscheck":true})",
    R"({"reply":"standing","settled":3,"unknown":1,"conflicts":0,"goal_met":false})",
    R"({"reply":"hashing","sizes":[3,5,18446744073709551615]})",
    R"({"reply":"gathered","collapsed":{"machines":2,"files":5,"distinct":4,"duplicates":1,)"
    R"("bytes_saved":10}})",
    R"({"reply":"held","hash":")" + kHash +
        R"(","machines":[{"name":"a","id":"9"},{"name":"b","id":"2"}]})",
    R"({"reply":"annotations","of":"b against a","items":[{"id":"n1","author":"Ada",)"
    R"("note":"hiss at 0:03","locus":{"kind":"time_range","start":3.5,"end":4},)"
    R"("criterion_version":2},{"id":"n2","author":"Bo","note":"","locus":"anywhere",)"
    R"("criterion_version":null}]})",
    R"({"reply":"refused","because":"the lease is no longer out"})",
};

// Two claims are proved together: every text survives reading and writing, and the texts leave no
// kind out. The second keeps the first honest when a kind is added to either union.
TEST(Kinds, EveryKindRoundTripsByteForByte) {
  // Hold the variant index of each kind met. Being sets, they count two texts of the same kind
  // once, so an extra example cannot hide a kind that has none.
  std::set<std::size_t> asks, replies;
  for (const auto& text : kAsks) {
    auto ask = Ask::deserialize(text);
    // Has to stop the test and not just record a failure, because the lines after it use the ask
    // that was read. The text is printed first, since the error alone does not say which entry
    // failed.
    ASSERT_TRUE(ask) << text << "\n" << ask.error().describe();
    // Starts with content already in it to show that writing an ask appends to the caller's string
    // and does not replace it.
    std::string out = "prefix:";
    ASSERT_TRUE(ask->serialize(out));
    EXPECT_EQ(out, "prefix:" + text);
    asks.insert(ask->kind.index());
  }
  for (const auto& text : kReplies) {
    auto reply = Reply::deserialize(text);
    ASSERT_TRUE(reply) << text << "\n" << reply.error().describe();
    // Replies return a fresh string, so there is no prefix to preserve here.
    EXPECT_EQ(reply->serialize(), text);
    replies.insert(reply->kind.index());
  }
  // Compares the kinds seen with the number of alternatives in the variant. Adding an alternative
  // without a fixture text makes this fail, which is the reminder to extend the arrays above.
  EXPECT_EQ(asks.size(), std::variant_size_v<Ask::Kind>);
  EXPECT_EQ(replies.size(), std::variant_size_v<Reply::Kind>);
}

// The debug form differs from the JSON on purpose-built points: struct names are shown, senses
// read Image and not IMAGE, and an optional prints as Some(2) or None. Strings are quoted with
// quotes, newlines and backslashes escaped.
TEST(Kinds, ReplyDebugTexts) {
  // JSON values inside a reply print with their type, such as Number(1.5) or Null, so a number and
  // a string with the same characters stay distinguishable. Sizes print in braces and ascending,
  // {4096, 1024} becoming {1024, 4096}, while slices and other lists use brackets and keep their
  // order.
  const struct {
    Reply reply;
    std::string debug;
  } cases[] = {
      {{Reply::Recorded{true}}, "Recorded { crosscheck: true }"},
      {{Reply::Hashing{}}, "Hashing { sizes: {} }"},
      {{Reply::Hashing{{4096, 1024}}}, "Hashing { sizes: {1024, 4096} }"},
      {{Reply::Standing{3, 1, 0, false}},
       "Standing { settled: 3, unknown: 1, conflicts: 0, goal_met: false }"},
      {{Reply::Refused{"the host said \"no\"\nand\\left"}},
       R"(Refused { because: "the host said \"no\"\nand\\left" })"},
      {{Reply::Evidence{
           "a",
           {Sense::Text, Sense::Figures},
           support::json::Value::parse(
               R"({"attributes":[["n",{"v":1.5,"ok":true}]],"content":null,"title":"A\""})"),
           {Holding{"h", 3, "b.png", Sense::Image}}}},
       R"(Evidence { of: "a", slice: [Text, Figures], body: Object {"attributes": Array [Array )"
       R"([String("n"), Object {"v": Number(1.5), "ok": Bool(true)}]], "content": Null, )"
       R"("title": String("A\"")}, holdings: [Holding { hash: "h", size: 3, called: "b.png", )"
       R"(sense: Image }] })"},
      {{Reply::Annotations{"a",
                           {AnnotationClaim{"n", "Bo", "x", {}, 2},
                            AnnotationClaim{"m", "Bo", "y", 7, std::nullopt}}}},
       R"(Annotations { of: "a", items: [AnnotationClaim { id: "n", author: "Bo", note: "x", )"
       R"(locus: Null, criterion_version: Some(2) }, AnnotationClaim { id: "m", author: "Bo", )"
       R"(note: "y", locus: Number(7), criterion_version: None }] })"},
      {{Reply::Held{"h", {{"a", "9"}}}},
       R"(Held { hash: "h", machines: [Instance { name: "a", id: "9" }] })"},
      {{Reply::Pieces{{"w", 4, {{"p", 4}}}}},
       R"(Pieces { chunked: Chunked { whole: "w", size: 4, pieces: [Piece { hash: "p", )"
       R"(length: 4 }] } })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply.debug(), c.debug);
}

TEST(Kinds, AManifestPathThatIsNotUtf8IsNotWritten) {
  // The byte \xff cannot occur anywhere in UTF-8, so this path has no faithful JSON string.
  // Writing must fail instead of substituting a character, since the changed path would name a
  // different file.
  Manifest manifest{{"m", "i"}, "/r", {{"bad\xff.png", 1, ingest::FileKind::Image, {}}}};
  // Non-empty beforehand so that a partial write would show: on failure the caller's string has to
  // be exactly what it was, with none of the ask's opening text left in it.
  std::string out = "kept";
  auto written = Ask{Ask::Listing{"d", manifest}}.serialize(out);
  // Stops the test if writing succeeded, because there would be no error to look at in the next
  // line.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, ingest::manifest::kPathNotUtf8);
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace parimonde::comparators::serve
