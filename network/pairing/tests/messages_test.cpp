/*
 * Pins down the JSON of the pairing messages and of the payloads sealed inside them. Steps carry
 * their kind under "pairing" and answers under "paired"; both are written, read back and compared,
 * then fed irregular texts to fix what is tolerated and how a refusal is worded. The payload test
 * does the same for requests, enquiries, reveals, offers and peer secrets. No channel takes part,
 * so sealed values are plain strings here.
 */
#include "network/pairing/messages.hpp"

#include <gtest/gtest.h>

#include "network/offer.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/tests/hex.hpp"

namespace parimonde::network::pairing {
namespace {

// Nothing here opens this value. Messages carry a sealed pair as text and do not check it when
// reading, which is why "n" and "b" also pass as nonce and body further down.
const Sealed kSealed{"bm9uY2Vub25jZW5vbmNlbm9uY2Vub25jZW5v", "Ym9keQ=="};

TEST(Steps, EveryKindWrittenAndReadBack) {
  // One step of each kind, so a kind whose writer and reader disagree shows up in the round trip
  // below.
  const Step steps[] = {
      {Step::Begin{"dec-1", "cHVi"}}, {Step::Knock{"cGFrZQ=="}},
      {Step::Offer{"ex-1", kSealed}}, {Step::WhatIsOffered{"ex-1", kSealed}},
      {Step::Await{"ex-1"}},          {Step::Peer{"cHVi"}},
  };
  for (const auto& s : steps) EXPECT_EQ(*Step::deserialize(s.serialize()), s) << s.serialize();
  // The round trip alone would miss a change made to writer and reader alike, so some texts are
  // also fixed to the letter: the kind first, then the fields in order.
  EXPECT_EQ(
      steps[2].serialize(),
      R"({"pairing":"offer","exchange":"ex-1","sealed":{"nonce":"bm9uY2Vub25jZW5vbmNlbm9uY2Vub25jZW5v","body":"Ym9keQ=="}})");
  EXPECT_EQ(steps[0].serialize(), R"({"pairing":"begin","decision":"dec-1","public":"cHVi"})");

  // Admitted stands here twice, with and without the optional peer, since the two are written
  // differently.
  const Stepped answers[] = {
      {Stepped::Begun{"ex-2", "cHVi"}},
      {Stepped::Answered{"ex-1", "cA==", "Yw==", "cA=="}},
      {Stepped::Waiting{}},
      {Stepped::Showing{kSealed}},
      {Stepped::Offered{kSealed}},
      {Stepped::Admitted{kSealed, kSealed}},
      {Stepped::Admitted{kSealed, std::nullopt}},
      {Stepped::Refused{"nothing has been offered on that exchange"}},
  };
  for (const auto& s : answers) EXPECT_EQ(*Stepped::deserialize(s.serialize()), s) << s.serialize();
  EXPECT_EQ(answers[2].serialize(), R"({"paired":"waiting"})");
  // An absent peer is left out of the text altogether, not written as null.
  EXPECT_EQ(
      answers[6].serialize(),
      R"({"paired":"admitted","sealed":{"nonce":"bm9uY2Vub25jZW5vbmNlbm9uY2Vub25jZW5v","body":"Ym9keQ=="}})");
}

TEST(Steps, ReadingRules) {
  struct Case {
    const char* text;
    const char* refusal;  // nullptr: reads
    bool step = true;     // else an answer
  };
  // The kind may stand after other fields, and unknown fields are skipped even when repeated, but
  // a repeated known field is refused. Columns count from 1 and mark where reading stopped: a
  // duplicate is reported at the end of its second value, so the second "knock", filling columns
  // 30 to 36, gives 36. A missing field is reported at the closing brace, column 19 for a knock
  // without its pake.
  const Case cases[] = {
      {R"({"pake":"cA==","extra":[{"a":1}],"pairing":"knock"})", nullptr},
      {R"({"pairing":"knock","pake":"cA==","x":1,"x":2})", nullptr},
      {R"({"paired":"waiting"})", nullptr, false},
      {R"({"paired":"waiting","exchange":"ex-1"})", nullptr, false},
      {R"({"paired":"admitted","sealed":{"nonce":"n","body":"b"},"peer":null})", nullptr, false},
      {R"({"paired":"answered","exchange":"e","pake":"p","commitment":"c","proof":"p","proof":"q"})",
       "duplicate field `proof` at line 1 column 87", false},
      {R"({"pairing":"knock","pairing":"knock","pake":"cA=="})",
       "duplicate field `pairing` at line 1 column 36"},
      {R"({"pairing":"knock"})", "missing field `pake` at line 1 column 19"},
      {R"({"pake":"cA=="})", "missing field `pairing` at line 1 column 15"},
      {R"({"pairing":"Knock","pake":"cA=="})",
       "unknown variant `Knock`, expected one of `begin`, `knock`, `offer`, `what_is_offered`, "
       "`await`, `peer` at line 1 column 18"},
      {R"({"paired":"joined"})",
       "unknown variant `joined`, expected one of `begun`, `answered`, `waiting`, `showing`, "
       "`offered`, `admitted`, `refused` at line 1 column 18",
       false},
      {R"({"pairing":"await","exchange":7})",
       "invalid type: integer `7`, expected a string at line 1 column 31"},
      {R"({"pairing":"await","exchange":"e"} x)", "trailing characters at line 1 column 36"},
      {R"(["await","e"])",
       "invalid type: sequence, expected internally tagged enum Step at line 1 column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Steps and answers come back as different result types, so only the error is kept, and an
    // empty one means the text was read.
    std::optional<support::json::Error> error;
    if (c.step) {
      if (auto r = Step::deserialize(c.text); !r) error = r.error();
    } else if (auto r = Stepped::deserialize(c.text); !r) {
      error = r.error();
    }
    if (!c.refusal) {
      // The streamed text is evaluated only if the expectation fails, so an empty error is not
      // dereferenced.
      EXPECT_FALSE(error) << error->describe();
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->describe(), c.refusal);
    }
  }
  // The table shows only that this text is read; here a null peer is shown to mean no peer, the
  // same as leaving it out.
  auto admitted = Stepped::deserialize(
      R"({"paired":"admitted","sealed":{"nonce":"n","body":"b"},"peer":null})");
  EXPECT_FALSE(std::get<Stepped::Admitted>(admitted->kind).peer);
}

TEST(Steps, DebugTexts) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(
      (Stepped{Stepped::Admitted{{"n", "b"}, Sealed{"m", "c"}}}.debug()),
      R"(Admitted { sealed: Sealed { nonce: "n", body: "b" }, peer: Some(Sealed { nonce: "m", body: "c" }) })");
  EXPECT_EQ((Stepped{Stepped::Admitted{{"n", "b"}, std::nullopt}}.debug()),
            R"(Admitted { sealed: Sealed { nonce: "n", body: "b" }, peer: None })");
  EXPECT_EQ(Stepped{Stepped::Waiting{}}.debug(), "Waiting");
  // Quotes and line breaks come out escaped, so a debug text stays on one line whatever the reason
  // says.
  EXPECT_EQ((Stepped{Stepped::Refused{"say \"no\"\n"}}.debug()),
            R"(Refused { because: "say \"no\"\n" })");
  EXPECT_EQ((Stepped{Stepped::Begun{"e", "p"}}.debug()), R"(Begun { exchange: "e", public: "p" })");
}

TEST(Payloads, RequestEnquiryOffersAndPeerSecret) {
  const comparators::Judge judge{
      "j-1", "Reviewer", comparators::JudgeKind::Model, {comparators::Sense::Text}, 1};
  const Request plain{"dec-1", judge, std::nullopt, "bm9uY2U=", std::nullopt};
  // The two absent values are treated differently: the instance is written as null, while the last
  // field, the earlier proof, is left out.
  EXPECT_EQ(plain.serialize(),
            R"({"decision":"dec-1","judge":{"id":"j-1","identity":"Reviewer","kind":"MODEL",)"
            R"("senses":["TEXT"],"concurrency":1},"instance":null,"nonce":"bm9uY2U="})");
  EXPECT_EQ(*Request::deserialize(plain.serialize()), plain);
  const Request returning{"dec-1", judge, ingest::manifest::Instance{"Desk", "inst-1"},
                          "bm9uY2U=", "cHJvb2Y="};
  EXPECT_EQ(*Request::deserialize(returning.serialize()), returning);
  // Here it is the other way round, with no instance and a null "previous", and in another order.
  // Both forms read as absent, so the result equals plain.
  auto read = Request::deserialize(
      R"({"nonce":"bm9uY2U=","decision":"dec-1","previous":null,"judge":{"id":"j-1","identity":"Reviewer","kind":"MODEL","senses":["TEXT"],"concurrency":1}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, plain);
  EXPECT_EQ(Request::deserialize(R"({"decision":"d","nonce":"n"})").error().describe(),
            "missing field `judge` at line 1 column 28");

  // An enquiry has no fields, so an empty list and an object with unknown fields both read, but a
  // list with one element is too long.
  EXPECT_TRUE(Enquiry::deserialize(Enquiry::kText));
  EXPECT_TRUE(Enquiry::deserialize("[]"));
  EXPECT_TRUE(Enquiry::deserialize(R"({"x":1})"));
  EXPECT_EQ(Enquiry::deserialize("[1]").error().describe(),
            "invalid length 1, expected struct Enquiry with 0 elements at line 1 column 3");

  EXPECT_EQ(Reveal::deserialize(R"({"x":[],"nonce":"AQ=="})")->nonce, "AQ==");
  // A payload may also be a list of its fields in order, which a step may not.
  EXPECT_EQ(Reveal::deserialize(R"(["AQ=="])")->nonce, "AQ==");
  EXPECT_EQ(Reveal::deserialize("{}").error().describe(),
            "missing field `nonce` at line 1 column 2");

  EXPECT_EQ(offers_text({}), "[]");
  EXPECT_TRUE(read_offers("[]")->empty());

  auto secret = PeerSecret::mint();
  ASSERT_TRUE(secret);
  // 32 bytes make 44 characters of base64, and the JSON quotes around them make 46.
  EXPECT_EQ(secret->text().size(), 46u);
  EXPECT_EQ(*PeerSecret::read(secret->text()), *secret);
  // In quotes, AAAA is a JSON string of three bytes and fails as a secret; without quotes it is
  // not JSON at all, so the parser's own error comes through.
  EXPECT_EQ(PeerSecret::read("\"AAAA\"").error(), NetworkError::unexpected("that is not a peer secret"));
  EXPECT_EQ(PeerSecret::read("AAAA").error().text(), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace parimonde::network::pairing
