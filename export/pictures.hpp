// The print page's pictures, every one carried inside the page as a data: address: a still
// picture fitted into a fixed box, a video's still frame, or a drawn waveform of a sound.
// Every picture of one report is charged to one budget of base64 text; a picture that
// cannot be shown carries the reason instead. Formats are recognised by their leading
// bytes (a file's name is never consulted) and decoded through libvips (BMP through
// stb_image); the size is read from the header and a picture of more than 512 MiB of
// pixels is refused before anything is decoded. Reads only the files named by the media.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"
#include "store/candidate.hpp"

struct _VipsImage;

namespace parimonde::exporting {

inline constexpr std::uint32_t kBoxWidth = 732;
inline constexpr std::uint32_t kMediaBoxHeight = 921;
inline constexpr std::uint32_t kPageBoxHeight = 1039;
inline constexpr std::int64_t kPictureBudget = 16'777'216;     // base64 characters per report
inline constexpr std::uint64_t kLargestDecoded = 536'870'912;  // bytes of pixels
inline constexpr std::uint32_t kWaveWidth = 732;
inline constexpr std::uint32_t kWaveHeight = 120;

// What one report may still embed; once exhausted it stays so.
struct Budget {
  std::int64_t remaining = kPictureBudget;
  bool exhausted = false;
  // Takes the cost of `bytes` (their base64 length) when it fits; else exhausts the budget.
  bool charge(std::size_t bytes);
};

// The length of the base64 text of n bytes.
std::int64_t base64_cost(std::size_t n);

// Why a picture is not shown.
struct Unshown {
  enum class Why { Unreadable, Unsupported, OverBudget };
  Why why = Why::Unreadable;
  std::optional<std::string> format;  // of an unsupported one: "AVIF", "HEIF", "HEIC", "DDS"
  friend bool operator==(const Unshown&, const Unshown&) = default;
};

struct Fitted {
  std::string bytes;
  std::string mime;  // "image/png", "image/jpeg", "image/gif" or "image/webp"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "data:{mime};base64,{bytes in standard padded base64}".
std::string data_uri(std::string_view bytes, std::string_view mime);

// The picture fitted into a box 732 pixels wide and `box_height` high (921 for media, 1039
// for page pictures). PNG and JPEG within a quarter over the box are kept byte for byte, a
// larger one is shrunk and kept only when that is smaller; GIF and WebP are never
// re-encoded (an animation survives); any other decodable format becomes PNG. Unsupported
// for DDS and for an AVIF, HEIF or HEIC that cannot be decoded here; Unreadable for the
// rest that cannot be decoded, is empty, or is over 512 MiB of pixels.
std::expected<Fitted, Unshown> fit(std::string_view bytes, std::uint32_t box_height);

// The image scaled into the box when it is larger (by r = min(732 / w, box_height / h) to
// exactly round(w·r) × round(h·r), Catmull-Rom), encoded as JPEG at quality 75 or as PNG.
// None when encoding fails.
std::optional<Fitted> shrink(_VipsImage* image, std::uint32_t box_height, bool as_jpeg);

// The RGBA pixels (732 × 120, rows from the top) of a sound's peak envelope: one column per
// peak band, painted symmetrically about the middle, on a transparent ground.
std::vector<std::uint8_t> waveform(std::span<const float> peaks);

// One media item as the page shows it: its data: address or why not, and the word of the
// media kind it came from ("image", "audio" or "video").
struct Render {
  std::expected<std::string, Unshown> picture;
  std::string kind;
};

struct Pictures {
  std::vector<std::pair<kernel::CandidateId, std::vector<Render>>> by_candidate;
  std::vector<std::pair<std::string, std::string>> pages;  // page picture path, class "pg{}"
  std::string styles;                                      // one rule per page picture
  std::uint64_t pages_over_budget = 0;
  std::uint64_t pages_unreadable = 0;
  std::uint64_t pages_unsupported = 0;
  std::set<std::string> page_formats;

  // Appends the renders of one pass over the candidates' media, primary ones (`primary`)
  // or the others, charging `budget`. A sound without an analysis, a video without a still
  // and text, document and other items get no render.
  void renders(std::span<const store::Candidate* const> candidates,
               std::span<const std::pair<std::string, std::string>> stills,
               std::span<const std::pair<std::string, std::vector<float>>> analyses, bool primary,
               Budget& budget);
};

// The whole file, or none when it cannot be read.
std::optional<std::string> read_whole(const std::string& path);

}  // namespace parimonde::exporting
