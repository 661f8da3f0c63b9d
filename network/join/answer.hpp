// The judge's reading of what came back for a sealed ask: the compact sealed record a host
// writes is taken apart in the buffer it was read into (decoded, opened, and a blob's text
// moved to the front), any other form read by the strict readers, with the same outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "comparators/serve.hpp"
#include "network/error.hpp"
#include "network/join/checks.hpp"
#include "network/pairing/channel.hpp"
#include "support/sha256.hpp"

namespace parimonde::network::join {

// The reply sealed for ask `counter` of kind `kind`; an unsealed refusal through `unproven`.
Result<comparators::serve::Reply> opened(const pairing::Agreed& channel, std::string body,
                                         std::uint64_t counter, std::string_view kind);

// A reply, or a blob's content decoded while its answer arrived.
using Opened = std::variant<comparators::serve::Reply, Decoded>;

// The same reading done as the body arrives, in the buffer it arrives in: the compact
// sealed record's text is decoded and its ciphertext opened piece by piece, and, when
// `content` is asked for, a blob's text decoded and hashed too, each stage writing behind
// what it reads. Nothing of it counts before the tag has been checked at the end. A body
// that leaves the compact form anywhere is put back as it arrived and read as `opened`
// reads it, so that the outcome is always that of `opened` (with a blob's text decoded).
class Opening {
 public:
  Opening(const pairing::Agreed& channel, std::uint64_t counter, std::string_view kind,
          bool content);
  ~Opening();
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  // The first `got` bytes of the body are at `body`: those this opening was given before as
  // it left them, the rest as they arrived.
  void arrived(char* body, std::size_t got);
  // The answer, once the whole body is in `body` as the last `arrived` left it.
  Result<Opened> finish(std::string body);

 private:
  enum class Outer { head, text, closed, raw };
  enum class Inner { looking, text, closed, off };
  void outer(char* b, std::size_t got);
  // Opens the ciphertext up to `sealed` bytes.
  void opened_to(char* b, std::size_t sealed);
  // `last` once the plaintext is whole (and proven).
  void inner(char* b, bool last);
  void restore_inner(char* b);
  void restore(char* b);
  Result<Opened> whole(std::string body);

  const pairing::Agreed channel_;
  const std::uint64_t counter_;
  const std::string kind_;
  Outer outer_ = Outer::head;
  Inner inner_;
  // A base64 text decoded where it lies as its characters come, its bytes written from the
  // buffer's front: each group's bytes land before the next group's characters.
  struct Decoding {
    enum class Step { more, closed, bad };
    std::size_t from = 0;     // where its characters start
    std::size_t read = 0;     // of them, decoded (whole groups)
    std::size_t written = 0;  // its bytes so far
    std::size_t quote = 0;    // where it ends, once closed
    std::size_t at() const { return from + read; }
    // Decodes the whole groups that came before `end`: the text goes on, has closed (its
    // last group left for `last`), or is not the compact form's.
    Step advance(char* b, std::size_t end);
    // The last group, with its fill; false when it is not base64.
    bool last(char* b);
  };

  // The record's opening up to its body's text, as it arrived.
  std::string head_;
  pairing::Nonce nonce_{};
  std::unique_ptr<pairing::aead::Opening> aead_;
  Decoding sealed_;         // the body's text: ciphertext, then the tag
  std::size_t open_ = 0;    // of its bytes, opened where they lie
  // The blob's text in the plaintext, the same way.
  std::string inner_head_;  // the plaintext up to the text
  std::string named_;       // the hash it is sent as
  Decoding blob_;
  std::unique_ptr<support::Sha256> digest_;
};

}  // namespace parimonde::network::join
