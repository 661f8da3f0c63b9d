// The host's side of the blob benchmarks: the largest blob a host hands out, written to a
// file in pieces, and a `Hosting` that answers a "blob" ask with it as hosting does.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/forked_judge.hpp"
#include "bench/split_mix.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace parimonde::bench {

inline constexpr std::uint64_t kBlob = 142'606'336;

// This process's peak resident memory so far.
inline double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes `size` bytes (a multiple of 1 MiB; the blob's by default) that repeat nothing, in
// pieces (never whole in memory), and answers their hash.
inline std::string write_blob(const std::string& path, std::uint64_t size = kBlob) {
  std::ofstream out(path, std::ios::binary);
  support::Sha256 hash;
  SplitMix rng{20261227};
  std::string piece(1 << 20, '\0');
  for (std::uint64_t at = 0; at < size; at += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(piece.data() + i, &v, 8);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    hash.update({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
  }
  return hash.hex();
}

// The file read only while its answer is written, as hosting reads a blob's.
class FileContent final : public network::host::Content {
 public:
  explicit FileContent(const std::string& path) : in_(path, std::ios::binary) {}
  std::uint64_t size() const override { return kBlob; }
  void read(std::span<std::uint8_t> out) override {
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (static_cast<std::size_t>(in_.gcount()) != out.size()) throw std::runtime_error("short");
  }

 private:
  std::ifstream in_;
};

// Hands out the one file, as hosting does for a blob ask: read as its answer is written
// (or, asked for the reply alone, encoded as it is read).
struct FileHosting final : network::host::Hosting {
  using Ask = comparators::serve::Ask;
  using Reply = comparators::serve::Reply;
  std::string path, hash;
  std::vector<network::Offer> offered() override { return {{"dec-1", "Bench", 2}}; }
  std::optional<network::host::Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return network::host::Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<network::host::Asker>) override {
    if (!std::holds_alternative<Ask::Blob>(ask.kind)) return Reply{Reply::Refused{"blobs only"}};
    Reply reply{Reply::Blob{hash, {}}};
    std::string& text = std::get<Reply::Blob>(reply.kind).base64;
    text.reserve(support::base64::encoded_length(kBlob));
    std::ifstream in(path, std::ios::binary);
    std::string piece(3 << 18, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
      network::pairing::encode_into(text, network::pairing::as_bytes(std::string_view(piece).substr(
                                              0, static_cast<std::size_t>(in.gcount()))));
    return reply;
  }
  network::host::Answered answer_streamed(Ask ask, std::optional<network::host::Asker>) override {
    if (!std::holds_alternative<Ask::Blob>(ask.kind)) return {Reply{Reply::Refused{"blobs only"}}, {}};
    return {Reply{Reply::Blob{hash, {}}}, std::make_unique<FileContent>(path)};
  }
  std::vector<std::pair<std::string, network::pairing::PeerSecret>> joined_secrets() override {
    return {};
  }
};

// Writes the blob, forks a judge that runs `judge(port, code, hash)` and reports one line,
// then starts the host (the judge is forked before any thread starts) and confirms every
// request that waits. Gives back the judge's line, or nothing when it said nothing.
template <class Judge>
std::optional<std::string> host_and_judge(Judge judge) {
  const std::string path = fmt::format("/tmp/parimonde-bench-blob-{}", ::getpid());
  const std::string hash = write_blob(path);
  const auto forked = fork_judge([&](std::uint16_t port, std::string code, int report) {
    const std::string said = judge(port, std::move(code), hash);
    (void)!::write(report, said.data(), said.size());
    return said.starts_with("failed") ? 1 : 0;
  });
  if (!forked) return std::nullopt;
  auto hosting = std::make_shared<FileHosting>();
  hosting->path = path;
  hosting->hash = hash;
  auto host = network::host::Host::start(hosting, 0);
  if (!host) return std::nullopt;
  tell_judge(*forked, host->address.port(), host->served->codeword()->code);
  std::thread([served = host->served] {
    for (;;) {
      if (auto pending = served->pending())
        for (const auto& p : *pending) network::host::testing::admit_waiting(*served, p.request);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
  char said[256] = {};
  const ssize_t n = ::read(forked->report, said, sizeof said - 1);
  int status = 0;
  ::waitpid(forked->child, &status, 0);
  std::remove(path.c_str());
  if (n <= 0) return std::nullopt;
  return std::string(said, static_cast<std::size_t>(n));
}

}  // namespace parimonde::bench
