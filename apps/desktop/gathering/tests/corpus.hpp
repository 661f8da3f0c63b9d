// Shared by the corpus tests: folders of real files, and the pieces of a reply they read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/desktop/gathering/answer.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::gathering::testing {

inline std::filesystem::path put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// `size` bytes that differ from any other `seed`'s.
inline std::string content(std::size_t size, char seed) {
  std::string out(size, seed);
  if (size > 0) out[0] = static_cast<char>(seed + 1);
  return out;
}

inline std::string digest(const std::string& bytes) {
  return support::sha256_hex(
      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// The refusal's sentence, the wait's, or the reply's kind in brackets.
inline std::string said(const Reply& reply) {
  if (const auto* r = std::get_if<Reply::Refused>(&reply.kind)) return r->because;
  if (const auto* w = std::get_if<Reply::Wait>(&reply.kind)) return "wait: " + w->because;
  return "(" + std::string(reply.kind_name()) + ")";
}

inline Reply replied(Gathered& gathered, Ask::Kind ask, const std::optional<std::string>& asker) {
  auto out = answer(gathered, Ask{std::move(ask)}, asker);
  if (auto* reply = std::get_if<Reply>(&out)) return std::move(*reply);
  return Reply{Reply::Refused{"(handed back)"}};
}

}  // namespace parimonde::desktop::gathering::testing
