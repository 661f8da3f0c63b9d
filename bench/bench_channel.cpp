// The sealed channel beside libsodium's own XChaCha20-Poly1305 on the same bytes, at 64 KiB,
// 16 MiB and 136 MiB. Both sides get a fresh output buffer per message, as a sender and a
// receiver do (left unfilled until the cipher writes it); the channel adds its own work:
// the counter, the numbered framing and a fresh random nonce when sealing, the nonce check
// when opening (in place). The base64 forms of the sealed body, which only the wire needs,
// are timed apart. The steps take turns and the best of each counts; prints a table,
// asserts nothing.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "network/pairing/base64.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/crypto.hpp"

namespace {

using namespace parimonde::network::pairing;

// One timed step: `setup` runs untimed before each go, and the best go counts.
struct Timed {
  double best = 1e300;
  template <class Setup, class F>
  void go(Setup&& setup, F&& f) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
};

// Gives the buffer back, so the next result is written into fresh memory (an assignment
// of an empty string would keep the old room).
void release(std::string& s) { std::string().swap(s); }

Key filled(std::uint8_t b) {
  Key k;
  std::fill(k.data(), k.data() + 32, b);
  return k;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  const Agreed sender(filled(1), filled(2), filled(3));
  const Agreed receiver(filled(2), filled(1), filled(3));
  fmt::print("{:>9} {:>11} {:>11} {:>6} {:>11} {:>11} {:>6} {:>11} {:>11}\n", "size", "raw seal",
             "seal", "ratio", "raw open", "open", "ratio", "base64 enc", "base64 dec");
  for (const std::size_t size :
       {std::size_t{64} << 10, std::size_t{16} << 20, std::size_t{136} << 20}) {
    const int runs = size < (1 << 20) ? 400 : size < (64 << 20) ? 15 : 9;
    // A message shaped like a blob answer: JSON around one long base64 string.
    std::string message = "{\"ask\":\"x\",\"data\":\"";
    message.append(size - message.size() - 2, 'Q');
    message += "\"}";
    const Nonce nonce{};
    const Key key = filled(1);
    std::string raw_out;
    std::string keep;  // holds each result until the next setup, outside the timing

    const std::string raw_cipher = [&] {
      std::string c(size + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
      unsigned long long n = 0;
      crypto_aead_xchacha20poly1305_ietf_encrypt(
          reinterpret_cast<unsigned char*>(c.data()), &n,
          reinterpret_cast<const unsigned char*>(message.data()), size, nullptr, 0, nullptr,
          nonce.data(), key.data());
      return c;
    }();
    SealedBytes sealed = sender.seal_numbered_bytes(message)->second;
    const std::string text_form = encode(as_bytes(sealed.body));
    std::string raw_plain, body, text, decoded;
    SealedBytes resealed;
    // The steps take turns, so a busy machine slows each of them alike.
    Timed raw_seal, seal, raw_open, open, enc, dec;
    for (int run = 0; run < runs; ++run) {
      raw_seal.go([&] { release(raw_out); },
                  [&] {
                    const std::size_t out = size + crypto_aead_xchacha20poly1305_ietf_ABYTES;
                    raw_out.resize_and_overwrite(out, [&](char* p, std::size_t) {
                      unsigned long long n = 0;
                      crypto_aead_xchacha20poly1305_ietf_encrypt(
                          reinterpret_cast<unsigned char*>(p), &n,
                          reinterpret_cast<const unsigned char*>(message.data()), size, nullptr, 0,
                          nullptr, nonce.data(), key.data());
                      return out;
                    });
                  });
      seal.go([&] { release(resealed.body); },
              [&] { resealed = std::move(sender.seal_numbered_bytes(message)->second); });
      raw_open.go([&] { release(raw_plain); },
                  [&] {
                    raw_plain.resize_and_overwrite(size, [&](char* p, std::size_t) {
                      unsigned long long n = 0;
                      if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                              reinterpret_cast<unsigned char*>(p), &n, nullptr,
                              reinterpret_cast<const unsigned char*>(raw_cipher.data()),
                              raw_cipher.size(), nullptr, 0, nonce.data(), key.data()) != 0)
                        throw std::runtime_error("the raw cipher did not open");
                      return size;
                    });
                  });
      open.go(
          [&] {
            release(keep);
            body = sealed.body;
          },
          [&] { keep = *receiver.open_bytes(sealed.nonce, std::move(body)); });
      enc.go([&] { release(text); }, [&] { text = encode(as_bytes(sealed.body)); });
      dec.go([&] { release(decoded); }, [&] { decoded = *decode(text_form); });
    }

    auto ms = [](double s) { return fmt::format("{:.3f} ms", s * 1e3); };
    fmt::print(
        "{:>9} {:>11} {:>11} {:>6.2f} {:>11} {:>11} {:>6.2f} {:>11} {:>11}\n",
        size < (1 << 20) ? fmt::format("{} KiB", size >> 10) : fmt::format("{} MiB", size >> 20),
        ms(raw_seal.best), ms(seal.best), raw_seal.best / seal.best, ms(raw_open.best),
        ms(open.best), raw_open.best / open.best, ms(enc.best), ms(dec.best));
  }
  return 0;
}
