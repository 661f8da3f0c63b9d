/*
 * Unpacks one named ZIP member into a string and charges it to the caller's budget. The declared
 * size allows an early refusal, but it may be missing or false, so the read loop also counts the
 * real bytes. Lowering the budget comes last, so a failed call costs nothing.
 */
#include "ingest/archive_entry.hpp"
#include "support/result.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace parimonde::ingest {
namespace {

struct CloseFile {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

support::Result<std::string, EntryError> entry(zip_t* archive, std::string_view name,
                                               std::uint64_t& budget) {
  const EntryError unreadable{EntryError::Kind::unreadable};
  // libzip takes the name as a C string, so an embedded NUL would cut it short and could match
  // another member.
  if (name.find('\0') != std::string_view::npos) return std::unexpected(unreadable);
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(unreadable);
  const auto at = static_cast<zip_uint64_t>(index);

  std::unique_ptr<zip_file_t, CloseFile> member(zip_fopen_index(archive, at, 0));
  if (!member) return std::unexpected(unreadable);

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, at, 0, &st) != 0) return std::unexpected(unreadable);
  if ((st.valid & ZIP_STAT_SIZE) && st.size > budget) {
    return std::unexpected(EntryError{EntryError::Kind::too_large, st.size});
  }

  // The extra byte tells a member that just fits from a longer one: with a budget of 10, reading
  // an 11th byte means refusal. At the largest value the addition would wrap to 0.
  const std::uint64_t limit =
      budget == std::numeric_limits<std::uint64_t>::max() ? budget : budget + 1;
  std::string out;
  try {
    constexpr std::uint64_t kChunk = 1 << 16;
    while (out.size() < limit) {
      const std::size_t had = out.size();
      const std::uint64_t want = std::min<std::uint64_t>(kChunk, limit - had);
      out.resize(had + static_cast<std::size_t>(want));
      const zip_int64_t got = zip_fread(member.get(), out.data() + had, want);
      if (got < 0) return std::unexpected(unreadable);
      out.resize(had + static_cast<std::size_t>(got));
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(unreadable);
  }
  if (out.size() > budget) return std::unexpected(EntryError{EntryError::Kind::too_large, limit});
  budget -= out.size();
  return out;
}

std::uint64_t whole_mb(std::uint64_t size) { return std::max<std::uint64_t>(1, size / 1'048'576); }

}  // namespace parimonde::ingest
