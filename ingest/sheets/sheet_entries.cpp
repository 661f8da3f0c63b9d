/*
 * Wraps libzip's directory queries so that their failures become 0, an empty view or nothing, and
 * adds the ASCII case folding used to compare names. Everything reads the archive's directory; no
 * member is unpacked.
 */
#include "ingest/sheets/sheet_entries.hpp"

#include "ingest/sheets/sheet_refusals.hpp"

namespace parimonde::ingest {

std::uint64_t entry_count(zip_t* archive) {
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  // A negative count cast straight to unsigned would look like an enormous archive.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string_view entry_name(zip_t* archive, zip_uint64_t index) {
  // Raw means the bytes as stored, with no guess at their encoding; stored_as() looks up with the
  // same flag, so both see the same names.
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  return name ? std::string_view(name) : std::string_view();
}

std::optional<std::uint64_t> declared_size(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return std::nullopt;
  }
  return st.size;
}

std::optional<zip_uint64_t> stored_as(zip_t* archive, std::string_view name) {
  // The C string handed to libzip would stop at the NUL, and a longer name would match a shorter
  // member.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string wanted(name);
  const zip_int64_t at = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (at < 0) return std::nullopt;
  return static_cast<zip_uint64_t>(at);
}

std::optional<std::string> too_many_entries(zip_t* archive) {
  const std::uint64_t n = entry_count(archive);
  if (n > kMaxEntries) return sentence::packed(n);
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ends_with_folded(std::string_view name, std::string_view lower_suffix) {
  // Keeps the subtraction below from wrapping for a name shorter than the suffix.
  if (name.size() < lower_suffix.size()) return false;
  return ascii_lower(name.substr(name.size() - lower_suffix.size())) == lower_suffix;
}

}  // namespace parimonde::ingest
