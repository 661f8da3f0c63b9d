/*
 * Exercises a channel from both ends: plain sealing, the numbered asks and their replay window,
 * answers tied to the ask they belong to, sealing and opening in pieces, and the proof a returning
 * judge gives. Most tests start from an Ends pair with mirrored keys. Where exact bytes matter,
 * the process-wide random source is swapped for a scripted or failing one and put back afterwards,
 * so these tests cannot run alongside others in the same process.
 */
#include "network/pairing/channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "network/pairing/aead.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/random.hpp"
#include "network/pairing/tests/hex.hpp"
#include "support/json_write.hpp"

namespace parimonde::network::pairing {
namespace {

namespace json = support::json;
using testing::hex;
using testing::key_of_hex;
using testing::unhex;

Key filled(std::uint8_t b) {
  Key k;
  std::fill(k.data(), k.data() + 32, b);
  return k;
}

// The judge seals with the key of ones and opens with the key of twos, and the host the other way
// round. The seat of nines is the same at both ends.
struct Ends {
  Agreed judge{filled(1), filled(2), filled(9)};
  Agreed host{filled(2), filled(1), filled(9)};
};

NetworkError unexpected(std::string_view s) { return NetworkError::unexpected(std::string(s)); }

// A random source that gives the bytes it was handed, for one draw at a time.
std::string g_next_random;
// The string is not used up, so each draw gives the same bytes again until a test changes it. It
// must be at least as long as the draw, 24 bytes for a nonce.
support::Result<void, support::RandomError> scripted(std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(g_next_random[i]);
  return {};
}
support::Result<void, support::RandomError> failing(std::span<std::uint8_t>) {
  return std::unexpected(support::RandomError{"Resource temporarily unavailable (os error 11)"});
}

// The plaintext and key of the XChaCha20-Poly1305 draft's A.3.1, sealed here without its
// associated data: the ciphertext is the draft's, the tag that of no associated data.
TEST(Sealing, PublishedCiphertext) {
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  Key key;
  for (int i = 0; i < 32; ++i) key.data()[i] = static_cast<std::uint8_t>(0x80 + i);
  g_next_random = unhex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const auto previous = replace_random_source(scripted);
  // This end only seals, so just the first key matters; the receiver below has the same key in
  // second place, where the opening key goes.
  const Agreed sender(key, filled(0), filled(0));
  auto sealed = sender.seal_bytes(plaintext);
  // The old source goes back before the assertion, which leaves the test when it fails and would
  // leave the script in place for the tests after it.
  replace_random_source(previous);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(hex(sealed->nonce), "404142434445464748494a4b4c4d4e4f5051525354555657");
  EXPECT_EQ(hex(sealed->body),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a8"
            "2f4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369"
            "488f76b2383565d3fff921f9664c97637da9768812f615c68b13b52e"
            "f7e62efbf45089db18f9c8a3f0e41e5f");
  const Agreed receiver(filled(0), key, filled(0));
  EXPECT_EQ(*receiver.open(sealed->text()), plaintext);
}

TEST(Sealing, OpensOnlyAtTheOtherEndAndChecksInOrder) {
  Ends ends;
  auto empty = ends.judge.seal("");
  ASSERT_TRUE(empty);
  // 24 nonce bytes make 32 characters of base64. The body of an empty message is the 16-byte tag
  // alone, which makes 24.
  EXPECT_EQ(empty->nonce.size(), 32u);
  EXPECT_EQ(empty->body.size(), 24u);
  EXPECT_EQ(*ends.host.open(*empty), "");

  auto once = ends.judge.seal("the same bytes");
  auto twice = ends.judge.seal("the same bytes");
  ASSERT_TRUE(once && twice);
  // Each seal draws a fresh nonce, so even equal plaintexts give different bodies.
  EXPECT_NE(once->nonce, twice->nonce);
  EXPECT_NE(once->body, twice->body);
  EXPECT_EQ(*ends.host.open(*twice), "the same bytes");

  const Sealed good = *once;
  const std::string bad_body = "!!!";
  // The bit is changed in the decoded bytes and the result encoded again, so the text stays valid
  // base64 and the refusal has to come from the tag check.
  auto flip = [](const std::string& text, std::size_t byte) {
    std::string bytes = *decode(text);
    bytes[byte] = static_cast<char>(bytes[byte] ^ 0x10);
    return encode(as_bytes(bytes));
  };
  struct Case {
    const char* what;
    Sealed sealed;
    const Agreed* opener;
    std::string_view sentence;
  };
  // The first nonce cases also carry a bad body, so their sentences show that the nonce is judged
  // first. The message is 14 bytes long, so byte 3 of the body lies in the ciphertext and byte 20
  // in the tag; a 15-byte body is too short to hold a tag at all.
  const Case cases[] = {
      {"the sealing end", good, &ends.judge, kNotSealedByPeer},
      {"a 23-byte nonce",
       {encode(as_bytes(std::string(23, 'n'))), bad_body},
       &ends.host,
       kNotSealedMessage},
      {"a 25-byte nonce",
       {encode(as_bytes(std::string(25, 'n'))), bad_body},
       &ends.host,
       kNotSealedMessage},
      {"a nonce not base64", {"nonce", bad_body}, &ends.host, kNotBase64},
      {"a body not base64", {good.nonce, bad_body}, &ends.host, kNotBase64},
      {"a 15-byte body",
       {good.nonce, encode(as_bytes(std::string(15, 'b')))},
       &ends.host,
       kNotSealedByPeer},
      {"a bit of the body", {good.nonce, flip(good.body, 3)}, &ends.host, kNotSealedByPeer},
      {"a bit of the tag", {good.nonce, flip(good.body, 20)}, &ends.host, kNotSealedByPeer},
      {"a bit of the nonce", {flip(good.nonce, 23), good.body}, &ends.host, kNotSealedByPeer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = c.opener->open(c.sealed);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), unexpected(c.sentence));
  }
}

// The framing around a message is sealed without gathering it first: wherever the message
// starts and ends within the cipher's 64-byte blocks, the other end opens the whole.
TEST(Sealing, FramedMessagesOpenWholeAtAnyLength) {
  Ends ends;
  // With a one-digit counter, 23 characters stand before the message. At length 40 the closing
  // brace is the 64th byte and ends the first block; at 41 the message fills the block and the
  // brace opens the next.
  for (const std::size_t length : {0, 1, 40, 41, 63, 64, 65, 127, 128, 129, 1000, 70001}) {
    std::string message(length, 'm');
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
    auto sealed = ends.judge.seal_numbered(message);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*ends.host.open(sealed->sealed),
              "{\"counter\":" + std::to_string(sealed->counter) + ",\"message\":" + message + "}")
        << length;
  }
}

TEST(Sealed, JsonAndDebugForms) {
  const Sealed s{"bm9uY2U=", "Ym9keQ=="};
  EXPECT_EQ(s.text(), R"({"nonce":"bm9uY2U=","body":"Ym9keQ=="})");
  EXPECT_EQ(s.debug(), R"(Sealed { nonce: "bm9uY2U=", body: "Ym9keQ==" })");
  EXPECT_EQ(*read_sealed_text(R"({"x":[1],"body":"Ym9keQ==","nonce":"bm9uY2U="})"), s);
  EXPECT_EQ(*read_sealed_text(R"(["bm9uY2U=","Ym9keQ=="])"), s);
  // Column 20 is the closing brace, the point where the reader knows that the field is not coming.
  EXPECT_EQ(read_sealed_text(R"({"nonce":"bm9uY2U="})").error().describe(),
            "missing field `body` at line 1 column 20");
}

TEST(Window, AcceptsEachNumberOnceWithinTheLast1024) {
  Heard heard;
  std::vector<std::uint64_t> first(1024);
  for (std::uint64_t i = 0; i < first.size(); ++i) first[i] = i + 1;
  // Any order will do for the first 1024 numbers; the fixed seed keeps a failure repeatable.
  std::shuffle(first.begin(), first.end(), std::mt19937(7));
  for (const auto n : first) ASSERT_TRUE(heard.accept(n)) << n;
  EXPECT_EQ(heard.floor(), 0u);
  // One number more than the window holds: the floor rises from 0 to 1 and the count stays at
  // 1024.
  ASSERT_TRUE(heard.accept(1025));
  EXPECT_EQ(heard.floor(), 1u);
  EXPECT_EQ(heard.seen(), 1024u);
  // 1025 and 600 have been taken already, 1 sits at the floor and 0 below it.
  for (const std::uint64_t refused : {1025, 0, 1, 600})
    EXPECT_EQ(heard.accept(refused).error(), unexpected(kReceivedBefore)) << refused;
  // The refusals left it as it was.
  EXPECT_EQ(heard.floor(), 1u);
  EXPECT_EQ(heard.seen(), 1024u);
  EXPECT_TRUE(heard.accept(1026));
}

TEST(Window, ALateNumberWithin1024IsStillTaken) {
  for (const std::uint64_t last : {1025, 1026}) {
    SCOPED_TRACE(last);
    Heard heard;
    // Up to 1025 there are 1024 numbers, so the window is just full, 1 is still taken and only
    // then does the floor rise to 1. Up to 1026 there are 1025, so the floor is already 2 and 1
    // comes too late.
    for (std::uint64_t n = 2; n <= last; ++n) ASSERT_TRUE(heard.accept(n));
    auto late = heard.accept(1);
    if (last == 1026) {
      EXPECT_EQ(heard.floor(), 2u);
      EXPECT_EQ(late.error(), unexpected(kReceivedBefore));
    } else {
      EXPECT_TRUE(late);
      EXPECT_EQ(heard.floor(), 1u);
    }
  }
}

// Gives the message back as compact JSON, so the numbering can be tested on text without a message
// type.
json::Result<std::string> as_text(const json::Value& v) { return json::write(v); }

TEST(Numbered, CountsFromOneAndOpensEachOnce) {
  Ends ends;
  auto first = ends.judge.seal_numbered(R"({"ask":"next"})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->counter, 1u);
  // A plain open does not record the counter, which is why open_numbered can still take the same
  // message below.
  EXPECT_EQ(*ends.host.open(first->sealed), R"({"counter":1,"message":{"ask":"next"}})");
  auto opened = ends.host.open_numbered<std::string>(first->sealed, as_text);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->counter, 1u);
  EXPECT_EQ(opened->message, R"({"ask":"next"})");
  EXPECT_EQ(ends.host.open_numbered<std::string>(first->sealed, as_text).error(),
            unexpected(kReceivedBefore));

  // The array form, extra keys, and what is not a numbered message.
  struct Case {
    const char* plaintext;
    const char* refusal;  // nullptr: read
  };
  // These are sealed with seal, so the counter is whatever the plaintext says. 7 and 8 are new to
  // the host, and the refusals concern the shape, not the window. The array form is the counter,
  // then the message.
  const Case cases[] = {
      {R"([7,{"ask":"next"}])", nullptr},
      {R"({"message":{"ask":"next"},"x":null,"counter":8} )", nullptr},
      {R"({"counter":9})", "missing field `message` at line 1 column 13"},
      {R"({"counter":-1,"message":1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 13"},
      {R"([10])", "invalid length 1, expected struct Counted with 2 elements at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plaintext);
    auto sealed = ends.judge.seal(c.plaintext);
    auto got = ends.host.open_numbered<std::string>(*sealed, as_text);
    if (!c.refusal)
      EXPECT_TRUE(got);
    else
      EXPECT_EQ(got.error(), unexpected(c.refusal));
  }
}

TEST(Numbered, AFailedSealSpendsItsNumber) {
  Ends ends;
  const auto previous = replace_random_source(failing);
  auto failed = ends.judge.seal_numbered("{}");
  replace_random_source(previous);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), unexpected("the secure random source failed: Resource temporarily "
                                       "unavailable (os error 11)"));
  // Number 1 went with the failed seal and is not handed out again; the gap does no harm, as the
  // window does not need numbers without holes.
  EXPECT_EQ(ends.judge.seal_numbered("{}")->counter, 2u);
}

TEST(Numbered, CopiesShareTheCounterAndTheWindow) {
  // 900 messages in all, below the 1024 of the window. With more, a low number could fall under
  // the floor before either opener reached it, and the last check would fail.
  constexpr int kThreads = 6, kEach = 150;
  Ends ends;
  std::vector<std::vector<Numbered>> sealed(kThreads);
  {
    // The threads join at the end of this block, so the lists are complete before they are read.
    // Each thread has its own copy of the judge and its own list, which leaves the counter behind
    // the copies as the thing they contend for.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([copy = ends.judge, &out = sealed[t]] {
        for (int i = 0; i < kEach; ++i) out.push_back(*copy.seal_numbered("{}"));
      });
  }
  std::vector<std::uint64_t> counters;
  std::vector<Sealed> all;
  for (const auto& list : sealed)
    for (const auto& n : list) {
      counters.push_back(n.counter);
      all.push_back(n.sealed);
    }
  std::sort(counters.begin(), counters.end());
  // The sorted counters must be 1 to 900 with no gap and no repeat, though six copies drew them at
  // once.
  for (std::size_t i = 0; i < counters.size(); ++i) ASSERT_EQ(counters[i], i + 1);

  // Two copies of the receiving end open every message at once: each is taken once.
  std::vector<int> taken(all.size(), 0);
  {
    // Holds both openers until each is ready, so they race over the same messages and one does not
    // finish before the other starts.
    std::barrier start(2);
    std::vector<std::jthread> openers;
    for (int t = 0; t < 2; ++t)
      openers.emplace_back([copy = ends.host, &all, &taken, &start] {
        start.arrive_and_wait();
        for (std::size_t i = 0; i < all.size(); ++i)
          if (copy.open_numbered<std::string>(all[i], as_text))
            std::atomic_ref<int>(taken[i]).fetch_add(1);
      });
  }
  // 0 would mean that a message was lost, 2 that both copies took it.
  EXPECT_TRUE(std::all_of(taken.begin(), taken.end(), [](int n) { return n == 1; }));
}

// A reply for these tests: its kind, and its sentence when it is a refusal.
struct Reply {
  std::string kind;
  std::string because;
};
json::Result<Reply> read_reply(const json::Value& v) {
  if (!v.is_object() || !v.contains("reply")) return std::unexpected(json::custom("not a reply"));
  Reply r{TRY(json::as_string(v["reply"])), ""};
  // A reply without a sentence keeps the empty one, so "because" is not required even for a
  // refusal.
  if (v.contains("because")) r.because = TRY(json::as_string(v["because"]));
  return r;
}
// Tells answer whether an unsealed reply may be let through: a sentence means that it is a
// refusal, nullopt that it should have come sealed.
std::optional<std::string> refusal(const Reply& r) {
  if (r.kind != "refused") return std::nullopt;
  return r.because;
}

TEST(Answering, TakesOnlyTheAnswerToTheAskSent) {
  Ends ends;
  auto answer = ends.host.seal_answer(4, "next", R"({"reply":"waiting"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*ends.judge.open(*answer), R"({"to":4,"kind":"next","message":{"reply":"waiting"}})");
  const std::string body = answer->text();

  auto read = [&](std::string_view text, std::uint64_t counter, std::string_view kind) {
    return ends.judge.answer<Reply>(text, counter, kind, read_reply, refusal);
  };
  // The same text is read three times with different expectations; only the counter and kind asked
  // for decide, and reading does not use the answer up. The first alternative of the result is a
  // sealed reply, the second a plain refusal.
  auto right = read(body, 4, "next");
  ASSERT_TRUE(right);
  EXPECT_EQ(std::get<0>(*right).kind, "waiting");
  EXPECT_EQ(read(body, 5, "next").error(), unexpected(kDifferentQuestion));
  EXPECT_EQ(read(body, 4, "judge").error(), unexpected(kDifferentQuestion));

  auto plain =
      read(R"({"reply":"refused","because":"pair first: this host does not know you"})", 4, "next");
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::get<1>(*plain).because, "pair first: this host does not know you");
  EXPECT_EQ(read(R"({"reply":"waiting"})", 4, "next").error(), unexpected(kCameBackUnsealed));
  EXPECT_EQ(read("[1,2", 4, "next").error(),
            unexpected("EOF while parsing a list at line 1 column 4"));
  // A sealed answer the judge cannot open is not taken for a plain one.
  auto foreign = ends.judge.seal_answer(4, "next", R"({"reply":"waiting"})");
  // The judge sealed this with its own sealing key, which is not the key it opens with. It must
  // end as a failed opening and not fall back to the plain reading.
  EXPECT_EQ(read(foreign->text(), 4, "next").error(), unexpected(kNotSealedByPeer));
}

// An answer sealed as it is written out is the text of the same answer sealed whole,
// wherever the tag falls among the pieces; the other end opens it.
TEST(Answering, SealedPieceByPieceIsTheWholeAnswersText) {
  Ends ends;
  // Both ways of sealing must use the same nonce for their texts to be equal, so the source gives
  // the same 24 bytes at each draw.
  g_next_random = std::string(24, '\x07');
  const auto previous = replace_random_source(scripted);
  // The framing around the message: 32 characters before it and the closing brace, 33 together.
  const std::size_t head = std::string_view(R"({"to":9,"kind":"blob","message":)").size() + 1;
  const std::size_t piece = SealedText::kPiece;
  // The third length makes text and tag fill one piece exactly. The fourth leaves 9 bytes of the
  // tag in the first piece and 7 in the second, and the fifth puts the whole tag in the second.
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, piece - head - 16, piece - head - 9, piece - head,
        2 * piece + 7}) {
    std::string message(length, 'm');
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
    const std::string whole = ends.host.seal_answer_bytes(9, "blob", message)->json();
    // The message in parts, an empty one among them.
    const std::size_t cut = length / 3;
    std::vector<Part> parts;
    for (std::string part : {message.substr(0, cut), std::string(), message.substr(cut)})
      parts.emplace_back(std::move(part));
    auto text = ends.host.seal_answer_text(9, "blob", std::move(parts));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), whole.size()) << length;
    std::string pieces;
    std::size_t count = 0;
    while (text->next(pieces)) ++count;
    EXPECT_TRUE(pieces == whole) << length;
    // Message, framing and 16-byte tag, divided by the piece size and rounded up. At length piece
    // - head that is piece + 16 bytes, so two pieces.
    EXPECT_EQ(count, (length + head + 16 + piece - 1) / piece) << length;
    EXPECT_TRUE(*ends.judge.open(*read_sealed_text(pieces)) ==
                R"({"to":9,"kind":"blob","message":)" + message + "}")
        << length;
  }
  replace_random_source(previous);
}

// A text made only as it is sealed: the message's characters handed out in order, as many
// as each piece asks for.
struct MadeFrom final : Made {
  explicit MadeFrom(std::string text) : text(std::move(text)) {}
  std::uint64_t size() const override { return text.size(); }
  void write(char* out, std::size_t n) override {
    // The place reached is kept from call to call, so the calls must come in order and ask for no
    // more than size() characters altogether; there is no check here.
    std::memcpy(out, text.data() + at, n);
    at += n;
  }
  std::string text;
  std::size_t at = 0;
};

TEST(Answering, AMadePartIsSealedAsTheTextItMakes) {
  Ends ends;
  g_next_random = std::string(24, '\x07');
  const auto previous = replace_random_source(scripted);
  const std::size_t piece = SealedText::kPiece;
  // The brackets and framing add 35 characters, so at piece - 40 the plaintext stops 5 bytes short
  // of the piece and the tag is split 5 and 11.
  for (const std::size_t length : {std::size_t{0}, std::size_t{5}, piece - 40, 2 * piece + 1}) {
    std::string message(length, 'm');
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
    const std::string whole = ends.host.seal_answer_bytes(9, "blob", "[" + message + "]")->json();
    std::vector<Part> parts;
    // The made part stands between two ordinary ones, so the change from one kind to the other is
    // tested in both directions.
    parts.emplace_back(std::string("["));
    parts.emplace_back(std::make_unique<MadeFrom>(message));
    parts.emplace_back(std::string("]"));
    auto text = ends.host.seal_answer_text(9, "blob", std::move(parts));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), whole.size()) << length;
    std::string pieces;
    while (text->next(pieces)) {
    }
    EXPECT_TRUE(pieces == whole) << length;
  }
  replace_random_source(previous);
}

// Opened a piece at a time, cut anywhere, a body gives the plaintext the whole opening
// gives; a changed byte anywhere, or the tag of another body, is refused.
TEST(Sealing, OpenedPieceByPieceAsWhole) {
  Ends ends;
  for (const std::size_t length : {0, 1, 63, 64, 65, 1000, 70001}) {
    std::string message(length, 'm');
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>(i * 7);
    const auto sealed = *ends.judge.seal_bytes(message);
    // seal_bytes gives raw bytes, not base64, so the tag is simply the last kTag bytes and n is
    // the length of the ciphertext, equal to that of the message.
    const std::size_t n = sealed.body.size() - aead::kTag;
    // The span points into the string passed in, so that string must outlive the call to finish.
    const auto tag = [&](const std::string& body) {
      return std::span<const std::uint8_t, aead::kTag>(
          reinterpret_cast<const std::uint8_t*>(body.data() + n), aead::kTag);
    };
    // 1 and 5 stop inside the cipher's 64-byte blocks, 64 stops at their edges, and 100 runs
    // across them.
    for (const std::size_t piece : {1, 5, 64, 100, 4096}) {
      std::string body = sealed.body;
      auto opening = ends.host.opening(sealed.nonce);
      // The last piece is cut to what is left. For an empty message the loop does not run and the
      // tag alone is checked.
      for (std::size_t at = 0; at < n; at += piece) {
        auto* p = reinterpret_cast<std::uint8_t*>(body.data() + at);
        opening->open(p, p, std::min(piece, n - at));
      }
      EXPECT_TRUE(opening->finish(tag(body))) << length << " " << piece;
      EXPECT_TRUE(body.substr(0, n) == message) << length << " " << piece;
    }
    // The first byte, the middle, the first byte of the tag and its last. For an empty message the
    // first three are the same byte of the tag.
    for (const std::size_t changed : {std::size_t{0}, n / 2, n, sealed.body.size() - 1}) {
      if (changed >= sealed.body.size()) continue;
      std::string body = sealed.body;
      body[changed] = static_cast<char>(body[changed] ^ 0x20);
      auto opening = ends.host.opening(sealed.nonce);
      auto* p = reinterpret_cast<std::uint8_t*>(body.data());
      // The plaintext is written over the ciphertext before the tag has been checked, so nothing
      // in the buffer may be relied on until finish returns true.
      opening->open(p, p, n);
      EXPECT_FALSE(opening->finish(tag(body))) << length << " " << changed;
    }
    auto opening = ends.judge.opening(sealed.nonce);  // the sealing end's key
    std::string body = sealed.body;
    auto* p = reinterpret_cast<std::uint8_t*>(body.data());
    opening->open(p, p, n);
    EXPECT_FALSE(opening->finish(tag(body))) << length;
  }
}

TEST(Returning, AProofOfTheEarlierSeatUnderThisSeat) {
  // This and the next channel have the same keys and differ only in the seat, 30 against 31;
  // host_now and elsewhere likewise differ only in 40 against 41. The refusals below therefore
  // show that the proof hangs on both seats.
  const Agreed earlier(filled(1), filled(2), filled(30));
  const Agreed another_earlier(filled(1), filled(2), filled(31));
  const Agreed judge_now(filled(3), filled(4), filled(40));
  const Agreed host_now(filled(4), filled(3), filled(40));
  const Agreed elsewhere(filled(4), filled(3), filled(41));

  // The judge makes the proof from the earlier seat and its present one. The host checks it
  // against its own record of the earlier channel, so the seat itself need not be sent.
  const std::string proof = judge_now.replacing(earlier.seat());
  EXPECT_EQ(proof.size(), 44u);
  EXPECT_TRUE(host_now.replaces(earlier, proof));
  EXPECT_FALSE(host_now.replaces(another_earlier, proof));
  EXPECT_FALSE(elsewhere.replaces(earlier, proof));
  EXPECT_FALSE(host_now.replaces(earlier, proof.substr(1)));  // not base64
  // Valid base64 of 31 bytes, so this one is refused for its length and not its spelling.
  EXPECT_FALSE(host_now.replaces(earlier, encode(as_bytes(std::string(31, 'p')))));
  // HKDF-SHA256 with this seat as salt, the earlier seat as input and the returning info.
  EXPECT_EQ(*fixed(proof),
            hkdf(filled(40).span(), filled(30).span(), as_bytes("parimonde returning to seat")));
}

}  // namespace
}  // namespace parimonde::network::pairing
