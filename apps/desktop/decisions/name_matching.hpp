// Which candidate a file belongs to, from names alone: the words of the file's name and of
// the folders it lies in against the words of each candidate's name. Conservative: a file
// has an owner only when exactly one name wins, and a near miss in numbering (room 1
// against room 12) is no match. Pure: no state, no I/O, no failure; any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parimonde::desktop::decisions {

// The lower-cased words of `text`, in order, duplicates kept. Every character that is
// neither alphabetic nor numeric in the Unicode sense separates ("_", "-" and "." too);
// no stop words, no stemming, a lone letter or digit is a word. Bytes that are not UTF-8
// become U+FFFD, which separates.
std::vector<std::string> name_words(std::string_view text);

// The entry of `names` that owns the file at `path` (relative to the folder searched), or
// nullptr. First a name present in full: its words as a run in the file's stem, or equal to
// one folder's words; the most words, then the most bytes, win. Only when no name is
// present in full, the longest run of words shared with the stem or a folder, a run whose
// neighbouring words begin one another not counting. Any tie at the top leaves no owner.
// The pointer is into `names` and lives as long as it does.
const std::string* owner_of(const std::filesystem::path& path, std::span<const std::string> names);

}  // namespace parimonde::desktop::decisions
