// Rewritten models kept in the user's cache folder. Working the rewrites out again took a
// quarter of a second of one core at every start, while every page waited for the engine.
// An entry holds the rewrite of one model file, made by this very build of the program: it
// is keyed by the file's SHA-256, the kind of rewrite and the build's identity (any change
// to the rewrite's code or tables changes it), and it carries its own SHA-256. An entry that
// is damaged, cut short or made from anything else is never used: the rewrite is made again
// and the entry replaced, through a file renamed into place so that a reader never sees half
// of one. Nothing is kept when the folder cannot be written, or the build has no identity.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// `rewrite` of `model`. `kind` names the rewrite (say "recognition 8-bit") and the entry's
// file; `digest` is the SHA-256 of `model`, as 64 lower-case hexadecimal characters.
// Without a folder, the rewrite is made and nothing kept.
std::string cached_rewrite(const std::optional<std::filesystem::path>& folder,
                           std::string_view kind, std::string_view digest, std::string_view model,
                           const std::function<std::string(std::string_view)>& rewrite);

// The identity of the build this code is part of (its GNU build ID, in hexadecimal); empty
// when the linker wrote none.
std::string_view build_identity();

}  // namespace parimonde::ingest
