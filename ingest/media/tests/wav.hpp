// WAV files written by the tests and benchmarks themselves: a RIFF header, a "fmt " chunk
// (integer PCM, tag 1, or IEEE float, tag 3) and one "data" chunk of little-endian
// samples, interleaved.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace parimonde::ingest::testing {

struct WavFormat {
  int channels = 1;
  int rate = 44100;
  int bits = 16;  // 8, 16, 24 or 32 for integers; 32 or 64 for floats
  bool floating = false;
};

class WavBytes {
 public:
  explicit WavBytes(WavFormat format) : format_(format) {}

  // One sample as its raw value: for 8-bit the unsigned byte, otherwise a signed integer.
  WavBytes& raw(std::int64_t v, int times = 1) {
    const int bytes = format_.bits / 8;
    for (int t = 0; t < times; ++t)
      for (int i = 0; i < bytes; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return *this;
  }
  // A float layout's sample.
  WavBytes& sample(double v, int times = 1) {
    for (int t = 0; t < times; ++t) {
      if (format_.bits == 64)
        put(v);
      else
        put(static_cast<float>(v));
    }
    return *this;
  }
  std::size_t size() const { return data_.size(); }

  std::string bytes() const {
    const std::uint32_t block = static_cast<std::uint32_t>(format_.channels * format_.bits / 8);
    std::string out;
    out += "RIFF";
    le(out, 36 + static_cast<std::uint32_t>(data_.size()), 4);
    out += "WAVEfmt ";
    le(out, 16, 4);
    le(out, format_.floating ? 3 : 1, 2);
    le(out, static_cast<std::uint32_t>(format_.channels), 2);
    le(out, static_cast<std::uint32_t>(format_.rate), 4);
    le(out, static_cast<std::uint32_t>(format_.rate) * block, 4);
    le(out, block, 2);
    le(out, static_cast<std::uint32_t>(format_.bits), 2);
    out += "data";
    le(out, static_cast<std::uint32_t>(data_.size()), 4);
    out += data_;
    return out;
  }

  void save(const std::filesystem::path& path) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes();
  }

 private:
  template <class F>
  void put(F f) {
    char b[sizeof(F)];
    std::memcpy(b, &f, sizeof(F));
    data_.append(b, sizeof(F));
  }
  static void le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  WavFormat format_;
  std::string data_;
};

// A float WAV of `samples` (interleaved) at `rate`.
inline void save_float_wav(const std::filesystem::path& path, std::span<const float> samples,
                           int channels = 1, int rate = 44100) {
  WavBytes wav({channels, rate, 32, true});
  for (const float s : samples) wav.sample(s);
  wav.save(path);
}

}  // namespace parimonde::ingest::testing
