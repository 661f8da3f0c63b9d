// Which blocks of a document propose candidates: its title heading (the first heading) and
// the headings exactly one level below it within the title's section, each of which starts
// one candidate record running to the next. With the user's own list of names, a record
// takes the listed name its heading contains, and a listed name no heading carries stands
// as a placeholder record. Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpret/blocks.hpp"
#include "interpret/proposed.hpp"

namespace parimonde::desktop::proposing {

inline constexpr std::string_view kNoTitle =
    "Add a document title heading and at least two candidate subheadings.";
inline constexpr std::string_view kNoSubheading =
    "Add a candidate subheading directly below the document title.";
inline constexpr std::string_view kTwoSubheadings =
    "Add at least two candidate subheadings directly below the document title.";

struct Heading {
  std::size_t level = 0;  // the number of marks
  std::string title;      // without marks, closing marks and surrounding white space
  bool operator==(const Heading&) const = default;
};

// The heading one block's text is: a single line of "#" marks, white space and a title
// ("## Pricing ##" is level 2, Pricing); none otherwise.
std::optional<Heading> heading(std::string_view text);

// Whether two names are the same candidate's: trimmed, equal in ASCII case-insensitively.
bool same_name(std::string_view a, std::string_view b);

// The position in `listed` of the name a heading titled `title` takes: among the listed
// names whose words (name_words) stand as one run, in order, within the title's words, the
// one with the most words, the later one on a tie; none when none matches.
std::optional<std::size_t> aligned(std::span<const std::string> listed, std::string_view title);

// The candidate records of a document cut into `blocks`, or the advice saying why it
// proposes none. A single chosen document needs two subheadings below its title; one of a
// chosen folder needs one. Records of the same name are merged; with a list, records take
// their listed names and every listed name no record carries follows as a placeholder.
std::expected<std::vector<interpret::Proposed>, std::string_view> document_records(
    std::span<const interpret::Block> blocks, bool from_folder,
    std::span<const std::string> listed);

}  // namespace parimonde::desktop::proposing
