// getrandom(2) until the buffer is full: interrupted calls are retried, short reads
// continued; any other failure is returned as the system's sentence.
#include "support/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "support/os_error.hpp"

namespace parimonde::support {

namespace {

RandomError os_error(int code) { return RandomError{os_error_sentence(code)}; }

}  // namespace

Result<void, RandomError> random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // An empty span skips the loop and succeeds without a system call.
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // Nothing was written, so done stays put and the same range is asked for again.
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string, RandomError> uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  if (auto ok = random_bytes(b); !ok) return std::unexpected(std::move(ok.error()));
  // The high half becomes the version, 4, and the low half stays random: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits become the variant, binary 10: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes group the 32 digits as 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0xF];
  }
  return out;
}

Result<std::string, RandomError> new_id(std::string_view prefix) {
  auto uuid = uuid_v4();
  if (!uuid) return std::unexpected(std::move(uuid.error()));
  std::string out(prefix);
  out += *uuid;
  return out;
}

}  // namespace parimonde::support
