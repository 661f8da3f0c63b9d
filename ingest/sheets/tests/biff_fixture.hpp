// Legacy Excel workbooks for tests: BIFF8 records and the compound file around them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace parimonde::ingest::testing {

// Low byte first, so 0x0809 becomes the bytes 09 08. The braces build a two-character string,
// which keeps zero bytes that a C string would drop.
inline std::string u16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
// Copies the double as the host stores it, so unlike u16 and u32 the bytes fit the format only on
// a little-endian machine.
inline std::string f64(double d) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &d, 8);
  return out;
}

// The length field has 16 bits and nothing is split here, so a body must stay under 65,536 bytes;
// tests that need CONTINUE records add them as records of type 0x003C.
inline std::string record(std::uint16_t type, const std::string& body) {
  return u16(type) + u16(static_cast<std::uint16_t>(body.size())) + body;
}
inline std::string bof(std::uint16_t kind) {
  return record(0x0809, u16(0x0600) + u16(kind) + std::string(12, '\0'));
}
inline std::string eof() { return record(0x000A, ""); }
// A BIFF8 string: count, flags (one-byte characters) and the characters.
inline std::string text8(const std::string& s) {
  return u16(static_cast<std::uint16_t>(s.size())) + std::string(1, '\0') + s;
}
inline std::string cell_head(std::uint16_t row, std::uint16_t column) {
  return u16(row) + u16(column) + u16(0);
}
inline std::string number(std::uint16_t row, std::uint16_t column, double v) {
  return record(0x0203, cell_head(row, column) + f64(v));
}
inline std::string label(std::uint16_t row, std::uint16_t column, const std::string& s) {
  return record(0x0204, cell_head(row, column) + text8(s));
}
inline std::string boolerr(std::uint16_t row, std::uint16_t column, std::uint8_t value, bool error) {
  return record(0x0205, cell_head(row, column) + std::string{static_cast<char>(value), error ? '\1' : '\0'});
}
// A FORMULA whose cached result is `result` (8 bytes) with `tokens`.
inline std::string formula(std::uint16_t row, std::uint16_t column, const std::string& result,
                           const std::string& tokens) {
  // 22 bytes of body come before the tokens: cell head 6, result 8, options 2, an unused field of
  // 4 and the token length 2.
  return record(0x0006, cell_head(row, column) + result + u16(0) + u32(0) +
                            u16(static_cast<std::uint16_t>(tokens.size())) + tokens);
}
// The trailing FF FF marks the cached result as not a number; the text itself comes in a STRING
// record, so string_record has to follow the formula.
inline std::string string_result() { return std::string(6, '\0') + "\xFF\xFF"; }
inline std::string string_record(const std::string& s) { return record(0x0207, text8(s)); }

struct BiffSheet {
  std::string name;
  std::string records;  // between the sheet's BOF and EOF
};

// A workbook stream: globals (with `globals` before the sheet list) and the sheets.
inline std::string biff_stream(const std::vector<BiffSheet>& sheets,
                                   const std::string& globals = {}) {
  // The sheet list holds absolute stream offsets, so the length of the globals is worked out
  // before they are built. One sheet "S" without extra globals gives 20 + 4 + 4 + 8 + 1 = 37,
  // where its BOF starts.
  std::size_t size = bof(5).size() + globals.size() + eof().size();
  for (const auto& s : sheets) size += 4 + 8 + s.name.size();
  std::string head = bof(5) + globals, body;
  for (const auto& s : sheets) {
    // The offset is taken before this sheet is added to the body, so it points at its own BOF. The
    // name's length is a single byte.
    head += record(0x0085, u32(static_cast<std::uint32_t>(size + body.size())) + std::string(2, '\0') +
                               std::string(1, static_cast<char>(s.name.size())) + std::string(1, '\0') + s.name);
    body += bof(0x10) + s.records + eof();
  }
  return head + eof() + body;
}

struct CompoundOptions {
  // Changes just the version field in the header; sectors stay 512 bytes whatever it says.
  std::uint16_t major = 3;
  bool loop = false;          // the stream's last sector points back to its first
  std::string name = "Workbook";
  std::uint32_t declared = 0;  // the stream size the directory claims, when not its own
};

// A compound file holding `stream`: in 512-byte sectors from 4096 bytes on, else in the
// mini stream.
inline std::string compound(const std::string& stream, const CompoundOptions& o = {}) {
  // The same cutoff is written to the header at 0x38, so reader and fixture agree on where the
  // stream lies: 4,095 bytes go to the mini stream, 4,096 to plain sectors.
  const bool mini = stream.size() < 4096;
  std::string data;  // the sectors after the FAT and the directory
  std::vector<std::uint32_t> chains;  // FAT entries of the data sectors, relative
  auto sectors = [](std::size_t bytes) { return (bytes + 511) / 512; };
  std::string mini_fat;
  std::size_t data_sectors = 0;
  if (mini) {
    std::string ministream = stream;
    ministream.resize((stream.size() + 63) / 64 * 64);
    const std::size_t m = ministream.size() / 64;
    // Each 64-byte mini sector links to the next and the last ends the chain. At most 64 entries
    // of 4 bytes are needed, so one sector holds the mini FAT, padded with FF for free entries.
    for (std::size_t i = 0; i < m; ++i) mini_fat += u32(i + 1 == m ? 0xFFFFFFFE : i + 1);
    mini_fat.resize(512, '\xFF');
    data = ministream;
    data.resize(sectors(ministream.size()) * 512, '\0');
    // The extra sector is the mini FAT, which follows the mini stream.
    data_sectors = sectors(ministream.size()) + 1;
    data += mini_fat;
  } else {
    data = stream;
    data.resize(sectors(stream.size()) * 512, '\0');
    data_sectors = sectors(stream.size());
  }
  // The FAT must also cover its own sectors and the directory, so it grows until 128 entries a
  // sector are enough. A 4,096-byte stream needs 1 + 1 + 8 = 10 entries, hence one sector.
  std::size_t fat_sectors = 1;
  while (fat_sectors * 128 < fat_sectors + 1 + data_sectors) ++fat_sectors;
  // Sectors run in the order FAT, directory, data.
  const std::uint32_t dir = fat_sectors, first = fat_sectors + 1;
  std::vector<std::uint32_t> fat(fat_sectors * 128, 0xFFFFFFFF);
  for (std::size_t i = 0; i < fat_sectors; ++i) fat[i] = 0xFFFFFFFD;
  fat[dir] = 0xFFFFFFFE;
  // The mini FAT sector is left out of the data chain and gets its own end mark below.
  const std::size_t chain = mini ? data_sectors - 1 : data_sectors;
  for (std::size_t i = 0; i < chain; ++i) fat[first + i] = i + 1 == chain ? 0xFFFFFFFE : first + i + 1;
  // Replaces the end mark, so following the chain never finishes by itself.
  if (o.loop) fat[first + chain - 1] = first;
  if (mini) fat[first + chain] = 0xFFFFFFFE;

  // A 128-byte directory entry. The name becomes UTF-16 by filling every second byte, and its
  // length counts bytes with the terminator: "Workbook" gives 18.
  auto entry = [](const std::string& name, std::uint32_t start, std::uint32_t size, char type) {
    std::string e(128, '\0');
    for (std::size_t i = 0; i < name.size(); ++i) e[2 * i] = name[i];
    e[64] = static_cast<char>(2 * (name.size() + 1));
    e[66] = type;
    std::memcpy(e.data() + 116, &start, 4);
    std::memcpy(e.data() + 120, &size, 4);
    return e;
  };
  // For a small stream the root entry locates the mini stream, and the stream's own start is a
  // mini sector number, 0.
  std::string directory =
      entry("Root Entry", mini ? first : 0xFFFFFFFE, mini ? static_cast<std::uint32_t>(stream.size() + 63) / 64 * 64 : 0, 5) +
      entry(o.name, mini ? 0 : first, o.declared ? o.declared : static_cast<std::uint32_t>(stream.size()), 2);
  directory.resize(512, '\0');

  std::string header(512, '\0');
  std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(header.data() + at, &v, 2); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(header.data() + at, &v, 4); };
  put16(0x18, 0x3E);
  put16(0x1A, o.major);
  put16(0x1C, 0xFFFE);
  // Sector sizes are powers of two: 9 for 512 bytes, 6 for mini sectors of 64.
  put16(0x1E, 9);
  put16(0x20, 6);
  put32(0x2C, fat_sectors);
  put32(0x30, dir);
  put32(0x38, 4096);
  put32(0x3C, mini ? first + chain : 0xFFFFFFFE);
  put32(0x40, mini ? 1 : 0);
  put32(0x44, 0xFFFFFFFE);
  // The header has room for 109 FAT sector numbers and no further list is written, which bounds
  // the fixture to 109 * 128 = 13,952 sectors.
  for (std::size_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, i < fat_sectors ? i : 0xFFFFFFFF);
  std::string fat_bytes;
  for (auto v : fat) fat_bytes += u32(v);
  return header + fat_bytes + directory + data;
}

}  // namespace parimonde::ingest::testing
