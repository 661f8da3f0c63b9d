// The names received files are placed under, and which of them may be opened. A received
// name is the host's word for its file and is never trusted as a path: only its last part
// is kept, made safe to use as one file name, and prefixed with the content key's digest,
// so two contents never share a file and one content always finds its file again.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace parimonde::desktop::joining {

// The kinds of content that cannot run programs: lower-case extensions without the dot.
inline constexpr std::array<std::string_view, 77> kOpenableExtensions = {
    // documents and tables
    "pdf", "txt", "md", "rtf", "csv", "tsv", "json", "doc", "docx", "xls", "xlsx", "ppt", "pptx",
    "odt", "ods", "odp", "pages", "numbers", "key", "epub",
    // pictures
    "png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "avif", "tif", "tiff", "bmp", "psd", "psb",
    "ai", "eps", "dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2",
    // sound
    "mp3", "wav", "flac", "m4a", "aac", "ogg", "oga", "opus", "aif", "aiff",
    // video
    "mp4", "m4v", "mov", "webm", "avi", "mkv", "mpg", "mpeg",
    // design, 3D and drawing files
    "fig", "sketch", "xd", "indd", "afdesign", "afphoto", "blend", "step", "stp", "stl", "obj",
    "fbx", "glb", "gltf", "dwg", "dxf"};

// A placed file's name: the first 32 hexadecimal digits of the key's SHA-256 and "-".
inline constexpr std::size_t kPlacedPrefix = 33;
// The longest safe name, so that the placed name fits a file name of 255 bytes.
inline constexpr std::size_t kSafeNameLimit = 255 - kPlacedPrefix;

// `name` usable as a single file name, never empty: the part after its last "/" or "\",
// without trailing full stops and spaces, with each of "*:<>?| replaced by "_"; a result
// longer than kSafeNameLimit bytes is cut on a character boundary, keeping its extension when
// that is at most 32 bytes with its full stop. "file" when that leaves nothing, names a
// reserved device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, before the first
// full stop, in any letter case) or holds a control character.
std::string safe_file_name(std::string_view name);

// True when a file called `called` could run programs and must not be opened: its safe
// name has an extension (after its last full stop) that is not an openable kind. A name
// without a full stop may be opened.
bool runs_programs(std::string_view called);

// The name material of content `key` called `called` is placed under in the session folder.
std::string placed_name(std::string_view key, std::string_view called);

}  // namespace parimonde::desktop::joining
