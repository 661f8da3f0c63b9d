// docs/protocol.md against the code: its fixed texts, points, sentences and kind names are
// the code's, and its worked vectors are what the code computes from the same random draws.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <sodium.h>

#include "network/pairing/base64.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/discovery.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/labels.hpp"
#include "network/pairing/messages.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/peer_keys.hpp"
#include "network/pairing/spake2.hpp"
#include "network/pairing/tests/child.hpp"
#include "network/pairing/tests/hex.hpp"
#include "network/pairing/tests/scripted_random.hpp"

namespace parimonde::network::pairing {
namespace {

using testing::hex;
using testing::unhex;

const std::string kDocument = std::string(PARIMONDE_SOURCE_DIR) + "/docs/protocol.md";

// A file that cannot be opened gives an empty string and no error, so the tests check for
// emptiness before they rely on the text.
std::string document() {
  std::ifstream in(kDocument);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The document with every run of white space made one space, as sentences wrap in it.
std::string flowing(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// Returns the part from a second-level heading up to the next one or the end of the text, and an
// empty string if the heading is not found. The heading must match its whole line. Deeper headings
// do not end a section, since their third # stands where the search wants a space.
std::string section(const std::string& doc, const std::string& heading) {
  const auto start = doc.find("\n## " + heading + "\n");
  if (start == std::string::npos) return {};
  // The search starts four characters on, past the line break, the two signs and the space of this
  // heading, or it would find itself.
  const auto end = doc.find("\n## ", start + 4);
  return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ProtocolDocument, FixedTextsPointsSentencesAndKinds) {
  const std::string doc = document();
  ASSERT_FALSE(doc.empty()) << kDocument;

  const std::string table = section(doc, "Fixed texts");
  // The pattern takes the line break before a row but not the one after, which the next row needs
  // for its own match. Header and divider rows drop out because the second column must be digits.
  const std::regex row(R"(\n\| [^|]+ \| (\d+) \| `([^`]+)` \| ([0-9a-f]+) \|)");
  std::vector<std::string> texts;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
       it != std::sregex_iterator(); ++it) {
    const std::string text = (*it)[2];
    // The length and the hexadecimal column are checked against the row's own text first, so a
    // slip within the table is told apart from a difference with the code.
    EXPECT_EQ(std::stoul((*it)[1]), text.size()) << text;
    EXPECT_EQ(hex(text), (*it)[3].str()) << text;
    texts.push_back(text);
  }
  // Stops here on a different count, so the loop below cannot index past either list.
  ASSERT_EQ(texts.size(), kFixedTexts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], kFixedTexts[i]);

  // The line break at the end makes the match cover the whole value, not just the start of a
  // longer one.
  EXPECT_NE(doc.find("  - M = " + hex(kSpakeM) + "\n"), std::string::npos);
  EXPECT_NE(doc.find("  - N = " + hex(kSpakeN) + "\n"), std::string::npos);

  const std::string flow = flowing(doc);
  // Each sentence is looked for with its quotation marks, so it does not pass as part of a longer
  // quoted one.
  for (const std::string_view sentence :
       {kNotBase64, kNotThirtyTwo, kNotPairingMessage, kWrongCode, kDifferentNumber, kCouldNotSeal,
        kNotSealedMessage, kNotSealedByPeer, kReceivedBefore, kDifferentQuestion,
        kCameBackUnsealed})
    EXPECT_NE(flow.find("\"" + std::string(sentence) + "\""), std::string::npos) << sentence;

  // The first column of the two tables of steps and answers, in order.
  const std::string steps = section(doc, "Pairing steps and answers");
  std::vector<std::string> kinds;
  // The raw string needs the delimiter re because the pattern itself contains a closing
  // parenthesis followed by a quote, which would end a plain one.
  const std::regex kind_row(R"re(\n\| "([a-z_]+)" \|)re");
  for (auto it = std::sregex_iterator(steps.begin(), steps.end(), kind_row);
       it != std::sregex_iterator(); ++it)
    kinds.push_back((*it)[1]);
  // Step names come first and answer names after them, in the order of the two tables, so a row
  // that is moved, missing or added fails the comparison.
  std::vector<std::string> expected(Step::kNames.begin(), Step::kNames.end());
  expected.insert(expected.end(), Stepped::kNames.begin(), Stepped::kNames.end());
  EXPECT_EQ(kinds, expected);
}

// Reads the first text block of a section into names and values. The section must exist and hold
// such a block.
std::map<std::string, std::string> vectors(const std::string& doc,
                                           const std::string& heading = "Worked vectors") {
  const std::string part = section(doc, heading);
  // Eight is the length of the opening fence with its line break, so reading starts on the first
  // line inside the block.
  const auto start = part.find("```text\n") + 8;
  std::istringstream lines(part.substr(start, part.find("```", start) - start));
  std::map<std::string, std::string> out;
  // Each line is cut at its first colon and space, so a value may contain another: "a: b: c" gives
  // b: c under a. Lines without one are skipped, and a repeated name keeps its last value.
  for (std::string line; std::getline(lines, line);)
    if (const auto cut = line.find(": "); cut != std::string::npos)
      out[line.substr(0, cut)] = line.substr(cut + 2);
  return out;
}

// The text must hold 64 hexadecimal digits, because 32 bytes are read from the result.
Key key_of(const std::string& hex_text) { return testing::key_of_hex(hex_text); }

TEST(ProtocolDocument, WorkedVectorsAreWhatTheCodeComputes) {
  auto v = vectors(document());
  // Looking up an absent name in the map gives an empty string, so a missing vector fails its
  // comparison. This first check stops the test when the block as a whole was not read.
  ASSERT_FALSE(v["code"].empty());
  const std::string code = v["code"], decision = v["decision"];

  // The draws are listed in the order the calls below use them: one for the knock, two for the
  // host's answer, one for the judge's nonce, then one for each of the three seals. Moving a call
  // that draws, or adding one, hands the wrong bytes to all that follow.
  testing::ScriptedRandom draws({unhex(v["judge random"]), unhex(v["host random"]),
                                 unhex(v["number"]), unhex(v["judge nonce"]),
                                 unhex(v["request nonce"]), unhex(v["reveal nonce"]),
                                 unhex(v["ask nonce"])});
  const Knocking knocking = *Knocking::start(code);
  EXPECT_EQ((Step{Step::Knock{knocking.pake()}}.serialize()), v["knock"]);
  auto host = answer_knock(code, knocking.pake());
  ASSERT_TRUE(host);
  EXPECT_EQ(hex(*decode(knocking.pake())), v["judge message"]);
  EXPECT_EQ(hex(*decode(host->pake)), v["host message"]);
  // The exchange's name is not computed in this test, so it is taken from the document's answer.
  // The rest of that answer is then rebuilt from the host's own values and must give the same
  // text.
  const auto answered = Stepped::deserialize(v["answered"]);
  ASSERT_TRUE(answered);
  const auto& a = std::get<Stepped::Answered>(answered->kind);
  EXPECT_EQ((Stepped{Stepped::Answered{a.exchange, host->pake, host->commitment, host->proof}}
                 .serialize()),
            v["answered"]);
  // The judge reads the values printed in the document, not those the host returned, so the
  // document's own text is what has to be accepted.
  auto judge = knocking.read_answer(a.pake, a.commitment, a.proof);
  ASSERT_TRUE(judge);
  EXPECT_EQ(hex(judge->nonce.span()), v["judge nonce"]);

  auto request = Request::deserialize(v["request"]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->serialize(), v["request"]);
  // Ties two vectors together: the nonce inside the printed request has to be the one the judge
  // drew.
  EXPECT_EQ(request->nonce, judge->nonce_text());
  auto sealed_request = judge->channel.seal(v["request"]);
  ASSERT_TRUE(sealed_request);
  EXPECT_EQ((Step{Step::Offer{a.exchange, *sealed_request}}.serialize()), v["offer"]);
  EXPECT_EQ(*host->answered.channel.open(*sealed_request), v["request"]);

  EXPECT_EQ(Reveal::of(host->answered.number).serialize(), v["reveal"]);
  auto reveal = host->answered.reveal();
  ASSERT_TRUE(reveal);
  EXPECT_EQ((Stepped{Stepped::Showing{*reveal}}.serialize()), v["showing"]);
  // Both ends must reach the printed digits, the host from its number and the judge from the
  // sealed reveal.
  EXPECT_EQ(*host->answered.digits(decision, request->nonce), v["digits"]);
  EXPECT_EQ(*judge->digits(decision, *reveal), v["digits"]);

  auto ask = judge->channel.seal_numbered(v["ask"]);
  ASSERT_TRUE(ask);
  EXPECT_EQ(std::to_string(ask->counter), v["ask counter"]);
  EXPECT_EQ(ask->sealed.text(), v["ask sealed"]);
  // Nothing may be left over, or some step drew less than the document says.
  EXPECT_EQ(draws.left(), 0u);
  EXPECT_EQ(judge->channel.replacing(key_of(v["earlier seat"])), v["returning proof"]);

  // The values between the messages.
  EXPECT_EQ(hex(password_scalar(code).span()), v["password scalar"]);
  // libsodium's reduction reads 64 bytes and writes 32, the value modulo the group's order, so
  // both random vectors must be 64 bytes long.
  auto reduce = [](const std::string& wide) {
    Key k;
    crypto_core_ed25519_scalar_reduce(k.data(),
                                      reinterpret_cast<const unsigned char*>(wide.data()));
    return k;
  };
  const Key x = reduce(unhex(v["judge random"])), y = reduce(unhex(v["host random"]));
  EXPECT_EQ(hex(x.span()), v["judge scalar"]);
  EXPECT_EQ(hex(y.span()), v["host scalar"]);
  // The exchange is run a second time with its scalars given directly, so that the shared key can
  // be compared too. Both sides name the judge before the host; the identities keep that order
  // whichever side is computing.
  auto side_a = Spake2::start_with(Side::A, code, kJudgeIdentity, kHostIdentity, x);
  auto side_b = Spake2::start_with(Side::B, code, kJudgeIdentity, kHostIdentity, y);
  const Key shared = *side_a->finish(side_b->message());
  EXPECT_EQ(hex(shared.span()), v["shared key"]);
  EXPECT_EQ(*side_b->finish(side_a->message()), shared);
  // The commitment covers the host's message as well as the number, so it cannot be carried over
  // to another exchange.
  const Key commitment = commit(side_b->message(), key_of(v["number"]));
  EXPECT_EQ(hex(commitment.span()), v["commitment"]);
  EXPECT_EQ(encode(commitment.span()), a.commitment);
  // The salt is recomputed here from its parts: label, judge's message, host's message,
  // commitment. The order is part of the format, and the same order goes into keyed below.
  EXPECT_EQ(hex(sha256({as_bytes(kTranscriptLabel), side_a->message(), side_b->message(),
                        commitment.span()})
                    .span()),
            v["salt"]);
  const PairingKeys keys = keyed(shared, side_a->message(), side_b->message(), commitment);
  EXPECT_EQ(hex(keys.to_host.span()), v["to_host"]);
  EXPECT_EQ(hex(keys.to_judge.span()), v["to_judge"]);
  EXPECT_EQ(hex(keys.six_key.span()), v["six_key"]);
  EXPECT_EQ(hex(keys.proof.span()), v["proof"]);
  EXPECT_EQ(hex(keys.seat.span()), v["seat"]);
}

TEST(ProtocolDocument, PeerChannelKeysAndHandlesAreWhatTheCodeComputes) {
  auto v = vectors(document(), "Channels between two machines");
  ASSERT_FALSE(v["first key"].empty());
  const PeerSecret secret{key_of(v["peer secret"])};
  const std::string seat(32, '\x5a');
  // These are optional so that they can be filled inside the block below and still be there after
  // it, when the script of draws has gone.
  std::optional<Offering> asking, serving;
  std::optional<std::vector<std::pair<std::string, Agreed>>> channels;
  std::optional<Agreed> channel;
  {
    // The first two draws become the secret keys, in the order the offerings are made. The two
    // equal fillers meet the remaining draws of this block and are compared with no vector.
    testing::ScriptedRandom draws({unhex(v["asking secret"]), unhex(v["serving secret"]), seat, seat});
    asking.emplace(*Offering::make());
    serving.emplace(*Offering::make());
    EXPECT_EQ(hex(asking->public_key().span()), v["asking public"]);
    EXPECT_EQ(hex(serving->public_key().span()), v["serving public"]);
    // Copied out now, because the calls below consume the offerings.
    const Key asking_public = asking->public_key(), serving_public = serving->public_key();
    // Computed straight from the printed secret key, since the offerings are not asked for theirs.
    // This gives the value between the messages that peer_keys needs.
    const Key agreement = *x25519(key_of(v["asking secret"]), serving_public);
    EXPECT_EQ(hex(agreement.span()), v["agreement"]);
    EXPECT_EQ(hex(sha256({as_bytes(kPeerChannelLabel), asking_public.span(), serving_public.span()}).span()),
              v["peer salt"]);
    const PeerKeys keys = peer_keys(agreement, asking_public, serving_public, secret);
    EXPECT_EQ(hex(keys.first.span()), v["first key"]);
    EXPECT_EQ(hex(keys.second.span()), v["second key"]);
    // Each side gets the other's public key, and the server holds a single secret, so there is
    // exactly one candidate channel to try afterwards.
    auto served = std::move(*serving).as_serving(asking_public, {{"dec-1", secret}});
    auto asked = std::move(*asking).as_asking(serving_public, secret);
    ASSERT_TRUE(served && asked);
    channels.emplace(std::move(*served));
    channel.emplace(std::move(*asked));
    EXPECT_EQ(draws.left(), 0u);
  }
  // Sealed outside the scripted draws, so its text is not fixed; what counts is that the other end
  // opens it.
  auto sealed = channel->seal("ask");
  ASSERT_TRUE(sealed);
  EXPECT_EQ((*channels)[0].second.open(*sealed).value_or(""), "ask");

  EXPECT_EQ(v["handle of \"inst-1\""], instance_handle("inst-1"));
  EXPECT_EQ(v["handle of \"\""], instance_handle(""));
}

// The script written from the document alone, with python3-spake2 and python3-nacl.
TEST(ProtocolDocument, AScriptFromTheDocumentAloneReproducesTheVectors) {
  testing::Child script(
      {testing::kPython,
       std::string(PARIMONDE_SOURCE_DIR) + "/network/pairing/tests/protocol_vectors.py",
       kDocument});
  ASSERT_TRUE(script.started());
  // The output is read to its end before the wait, since a child that fills a pipe nobody reads
  // cannot exit.
  const std::string said = script.read_all();
  EXPECT_EQ(script.wait(), 0) << said;
  // Silence is required as well as status 0, so even a stray remark from the script fails the
  // test.
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace parimonde::network::pairing
