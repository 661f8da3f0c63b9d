// Writes small ZIP archives for tests through libzip.
#pragma once

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace parimonde::ingest::testing {

struct Member {
  std::string name;
  std::string bytes;
  bool stored = false;  // no compression
};

inline void write_zip(const std::filesystem::path& path, const std::vector<Member>& members) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) std::abort();
  for (const auto& m : members) {
    zip_source_t* src = zip_source_buffer(zip, m.bytes.data(), m.bytes.size(), 0);
    const zip_int64_t at = zip_file_add(zip, m.name.c_str(), src, ZIP_FL_ENC_RAW);
    if (at < 0) std::abort();
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(at),
                             m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(zip) != 0) std::abort();
}

// Rewrites the uncompressed size that the archive's first member declares, in its local
// header and in the central directory, leaving everything else as it was.
inline void declare_first_size(const std::filesystem::path& path, std::uint32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string bytes = buf.str();
  auto put = [&](std::size_t at) { std::memcpy(bytes.data() + at, &size, 4); };
  if (bytes.compare(0, 4, "PK\x03\x04") != 0) std::abort();
  put(22);
  const auto central = bytes.find("PK\x01\x02");
  if (central == std::string::npos) std::abort();
  put(central + 24);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace parimonde::ingest::testing
