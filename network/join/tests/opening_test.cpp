// An answer opened as it arrives, piece by piece in the buffer it is read into, against
// the same body opened whole: the same reply or the same failure wherever the pieces cut,
// a blob's text decoded with the bytes the whole reading decodes, and nothing of a
// tampered, truncated or foreign body taken.
#include "network/join/answer.hpp"

#include <gtest/gtest.h>

#include "network/join/tests/ends.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/base64.hpp"
#include "support/sha256.hpp"

namespace parimonde::network::join {
namespace {

using comparators::serve::Reply;
using testing::agree;
using testing::Ends;

std::string sha(std::string_view bytes) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// What a reading came to, comparable across the two roads: a blob's content as its bytes'
// digest (decoded here when the reading left it as text), a failure as its sentence.
std::string settled(Result<Opened> r) {
  if (!r) return "failed: " + r.error().message();
  if (const auto* d = std::get_if<Decoded>(&*r))
    return "content " + d->named + " " + d->digest + " " + std::to_string(d->bytes.size());
  const Reply& reply = std::get<Reply>(*r);
  if (const auto* blob = std::get_if<Reply::Blob>(&reply.kind)) {
    auto bytes = decode(blob->base64);
    if (!bytes) return "blob text " + blob->hash + " " + bytes.error().message();
    return "content " + blob->hash + " " + sha(*bytes) + " " + std::to_string(bytes->size());
  }
  return reply.debug();
}

std::string whole(const Ends& e, const std::string& body, std::uint64_t to, std::string_view kind) {
  auto reply = opened(e.judge, body, to, kind);
  if (!reply) return settled(std::unexpected(std::move(reply.error())));
  return settled(Opened(std::move(*reply)));
}

// `body` arriving `piece` bytes at a time into one buffer, whose bytes not yet arrived
// hold something else, as the reader's buffer does.
Result<Opened> fed(const Ends& e, const std::string& body, std::size_t piece, std::uint64_t to,
                   std::string_view kind, bool content) {
  Opening opening(e.judge, to, kind, content);
  std::string buffer(body.size(), '"');
  for (std::size_t got = 0; got < body.size();) {
    const std::size_t n = std::min(piece, body.size() - got);
    std::memcpy(buffer.data() + got, body.data() + got, n);
    got += n;
    opening.arrived(buffer.data(), got);
  }
  return opening.finish(std::move(buffer));
}

std::string content_of_length(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

std::string blob_answer(const Ends& e, std::uint64_t to, std::string_view kind,
                        const std::string& bytes) {
  const Reply blob{Reply::Blob{sha(bytes), pairing::encode(pairing::as_bytes(bytes))}};
  return pairing::seal_reply(e.host, to, kind, blob)->text();
}

constexpr std::size_t kPieces[] = {1, 3, 4, 5, 61, 4096, std::size_t(-1)};

// Every length of content modulo three, on both sides of where the blob's text is first
// looked for, and longer than many pieces; every piece length modulo four.
TEST(Opening, ABlobDecodedAsItArrivesIsTheWholeReadingsContentWhereverPiecesFall) {
  const Ends e = agree();
  for (const std::size_t length : {0, 1, 2, 3, 4, 5, 650, 651, 652, 700, 701, 702, 70000, 70001,
                                   70002, 300001}) {
    const std::string bytes = content_of_length(length);
    const std::string body = blob_answer(e, 7, "blob", bytes);
    const std::string expected = whole(e, body, 7, "blob");
    ASSERT_EQ(expected, "content " + sha(bytes) + " " + sha(bytes) + " " + std::to_string(length));
    for (const std::size_t piece : kPieces) {
      if (length > 70002 && piece < 61) continue;
      auto got = fed(e, body, piece, 7, "blob", true);
      ASSERT_TRUE(got) << length << " " << piece << " " << got.error().message();
      const auto* decoded = std::get_if<Decoded>(&*got);
      ASSERT_TRUE(decoded) << length << " " << piece;
      EXPECT_EQ(decoded->named, sha(bytes));
      EXPECT_EQ(decoded->digest, sha(bytes));
      EXPECT_TRUE(decoded->bytes == bytes) << length << " " << piece;
      // Not asked to decode content: the reply as the whole reading gives it.
      EXPECT_EQ(settled(fed(e, body, piece, 7, "blob", false)), expected) << length << piece;
    }
  }
}

// A body a host never sends whole the compact way, broken, tampered with or cut short:
// the reading as it arrives comes to what the whole reading comes to, wherever the pieces
// fall, and a failure gives nothing of the body.
TEST(Opening, EveryOtherBodyComesToWhatTheWholeReadingDoes) {
  const Ends e = agree();
  const std::string bytes = content_of_length(5000);
  const std::string good = blob_answer(e, 7, "blob", bytes);
  const std::size_t text = good.find("\"body\":\"") + 8;
  const auto changed = [&](std::size_t at, char c) {
    std::string b = good;
    b[at] = c;
    return b;
  };
  const auto flipped = [&](std::size_t byte) {  // one bit of the ciphertext or tag
    auto sealed = *pairing::read_sealed_text(good);
    std::string raw = *pairing::decode(sealed.body);
    raw[byte] = static_cast<char>(raw[byte] ^ 1);
    sealed.body = pairing::encode(pairing::as_bytes(raw));
    return sealed.text();
  };
  const std::size_t sealed_length = pairing::decode(pairing::read_sealed_text(good)->body)->size();
  // The blob's text sealed with an escape, a space or another member in it: read strictly.
  const auto plain_blob = [&](std::string_view plaintext) {
    return e.host.seal_bytes(plaintext)->json();
  };
  const std::string text64 = pairing::encode(pairing::as_bytes(bytes));
  const std::string head = "{\"to\":7,\"kind\":\"blob\",\"message\":{\"reply\":\"blob\",\"hash\":\"" +
                           sha(bytes) + "\",\"base64\":\"";
  const std::string escaped = text64.substr(0, 2000) + "\\/" + text64.substr(2001);
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"whole and good", good},
      {"a bit of the ciphertext", flipped(100)},
      {"a bit of the last ciphertext byte", flipped(sealed_length - 17)},
      {"a bit of the tag", flipped(sealed_length - 1)},
      {"cut in the text", good.substr(0, good.size() / 2)},
      {"cut before the closing", good.substr(0, good.size() - 2)},
      {"cut a group short", good.substr(0, good.size() - 6) + "\"}"},
      {"without the record's end", good.substr(0, good.size() - 1)},
      {"a space after it", good + "  \n"},
      {"something after it", good + "x"},
      {"another member after the body", good.substr(0, good.size() - 1) + ",\"more\":1}"},
      {"members the other way round",
       "{\"body\":\"" + pairing::read_sealed_text(good)->body + "\",\"nonce\":\"" +
           pairing::read_sealed_text(good)->nonce + "\"}"},
      {"as an array",
       "[\"" + pairing::read_sealed_text(good)->nonce + "\",\"" +
           pairing::read_sealed_text(good)->body + "\"]"},
      {"an escaped slash in the body's text",
       good.substr(0, text + 400) + "\\/" + good.substr(text + 401)},
      {"a symbol that is not base64 in the text", changed(text + 1000, '*')},
      {"a fill inside the text", changed(text + 1000, '=')},
      {"a quote inside the text", changed(text + 1000, '"')},
      {"a nonce of 23 bytes",
       "{\"nonce\":\"" + pairing::encode(pairing::as_bytes(std::string(23, 'n'))) +
           good.substr(good.find("\",\"body\""))},
      {"another key", pairing::seal_reply(agree().host, 7, "blob",
                                          Reply{Reply::Blob{sha(bytes), text64}})
                          ->text()},
      {"another ask's number", blob_answer(e, 8, "blob", bytes)},
      {"another kind", blob_answer(e, 7, "peer", bytes)},
      {"the blob's text escaped", plain_blob(head + escaped + "\"}}")},
      {"the blob's text not base64", plain_blob(head + text64.substr(0, 4000) + "*" +
                                                text64.substr(4001) + "\"}}")},
      {"the blob's text badly filled", plain_blob(head + text64 + "==\"}}")},
      {"another member after the blob's text",
       plain_blob(head + text64 + "\",\"more\":1}}")},
      {"a space after the answer", plain_blob(head + text64 + "\"}} ")},
      {"a plain refusal", R"({"reply":"refused","because":"pair first: this host does not know you"})"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    const std::string expected = whole(e, c.body, 7, "blob");
    for (const std::size_t piece : kPieces) {
      auto got = fed(e, c.body, piece, 7, "blob", true);
      EXPECT_EQ(settled(std::move(got)), expected) << c.what << ", pieces of " << piece;
      EXPECT_EQ(settled(fed(e, c.body, piece, 7, "blob", false)), expected)
          << c.what << ", pieces of " << piece << ", not decoding";
    }
  }
}

}  // namespace
}  // namespace parimonde::network::join
