// Measuring an hour of sound: a stereo 44.1 kHz WAV and an MP3 of it (made by the ffmpeg
// tool in a temporary folder, removed afterwards), analysed by analyse_audio and decoded
// by `ffmpeg -i FILE -f null -` for comparison. Prints seconds of audio handled per
// second of wall time, the best of a few runs with the files in the page cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ingest/media/audio_analysis.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kAudioSeconds = 3600;
constexpr int kRuns = 3;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& p) { return fmt::format("'{}'", p.string()); }

template <class F>
double best_seconds(F&& work) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Reads the whole file once so that every run starts from the page cache.
void warm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "parimonde-bench-audio-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path wav = dir / "hour.wav";
  const fs::path mp3 = dir / "hour.mp3";
  // Two tones with a slow swell, so the gate and the peaks have something to do.
  const std::string source = fmt::format(
      "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*t/60))|"
      "0.3*sin(2*PI*660*t):s=44100:d={}'",
      kAudioSeconds);
  const std::string quiet = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  bool made = run(quiet + source + " -c:a pcm_s16le " + quoted(wav)) &&
              run(quiet + "-i " + quoted(wav) + " -c:a libmp3lame -b:a 192k " + quoted(mp3));
  if (!made) {
    std::fprintf(stderr, "the ffmpeg tool could not make the recordings\n");
    fs::remove_all(dir);
    return 1;
  }

  fmt::print("{:<28} {:>10} {:>14} {:>14} {:>12}\n", "file", "MB", "analyse (s/s)", "ffmpeg (s/s)",
             "ours/ffmpeg");
  int status = 0;
  const std::pair<const char*, fs::path> files[] = {{"60 min stereo 44.1 kHz WAV", wav},
                                                    {"60 min stereo MP3 192k", mp3}};
  for (const auto& [label, path] : files) {
    warm(path);
    bool measured = true;
    const double ours = best_seconds(
        [&] { measured = parimonde::ingest::analyse_audio(path).has_value() && measured; });
    bool decoded = true;
    const double theirs = best_seconds([&] {
      decoded =
          run("ffmpeg -nostdin -hide_banner -loglevel error -i " + quoted(path) + " -f null -") &&
          decoded;
    });
    if (!measured || !decoded) {
      std::fprintf(stderr, "%s: %s\n", label, measured ? "ffmpeg failed" : "nothing measured");
      status = 1;
      continue;
    }
    fmt::print("{:<28} {:>10.1f} {:>14.0f} {:>14.0f} {:>12.2f}\n", label,
               static_cast<double>(fs::file_size(path)) / 1e6, kAudioSeconds / ours,
               kAudioSeconds / theirs, theirs / ours);
  }
  fs::remove_all(dir);
  return status;
}
