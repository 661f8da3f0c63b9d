// Reading a Word document (.docx): the body text of "word/document.xml" with "#" headings
// and paragraphs separated by an empty line, and the pictures the body shows, each placed
// where it sits in the text. Only that part, its relationships and the picture members
// they name are read, all of them under one budget of 128 MiB of unpacked bytes, so that
// no package can make the reader hold more; a picture used twice costs twice. A picture's
// kind, which is also its file extension, comes from its bytes alone. The text stops at
// kTextCap bytes, as a text file's does, and what came after is left out with
// kWordTextCut. Never fails: what it cannot read is the refusal sentence, and pictures left
// out for the budget leave the text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

inline constexpr std::string_view kWordTextCut =
    "the text of this Word file runs past 64 MB, which is more than this will read at once, so "
    "only its first 64 MB have been taken. A file that size has usually been generated rather "
    "than written; keeping only the part being compared brings it within reach.";

Opened from_docx(const std::filesystem::path& path);

// "{what} in this Word file unpacks to {mb} MB, which is more than this will hold in memory
// at once, so {outcome}. ..." for a member of `size` bytes (MB rounded down, at least 1).
std::string word_size_sentence(std::string_view what, std::uint64_t size, std::string_view outcome);

}  // namespace parimonde::ingest
