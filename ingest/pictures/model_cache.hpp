// Rewritten models kept in the user's cache folder. Working the rewrites out again took a
// quarter of a second of one core at every start, while every page waited for the engine.
// An entry holds the rewrite of one model file, made by this very build of the program: it
// is keyed by what it was made from (the file's SHA-256, the kind of rewrite, ...) and the
// build's identity (any change to the rewrite's code or tables changes it), and it carries
// its own SHA-256. An entry that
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

// The body of the entry `name` in `folder` when it is whole and was made by this build from
// `made_from`: everything the entry depends on besides the build (the kind of rewrite, the
// model file's SHA-256, ...).
std::optional<std::string> kept(const std::optional<std::filesystem::path>& folder,
                                std::string_view name, std::string_view made_from);
// Keeps `body` as that entry, replacing any other.
void keep(const std::optional<std::filesystem::path>& folder, std::string_view name,
          std::string_view made_from, std::string_view body);
// `rewrite` of `model`: the entry when there is one, else made and kept.
std::string cached_rewrite(const std::optional<std::filesystem::path>& folder,
                           std::string_view name, std::string_view made_from,
                           std::string_view model,
                           const std::function<std::string(std::string_view)>& rewrite);

// The identity of the build this code is part of (its GNU build ID, in hexadecimal); empty
// when the linker wrote none.
std::string_view build_identity();
// The processor's model name and features, as the system tells them; empty when it does not.
std::string_view processor_identity();

}  // namespace parimonde::ingest
