// The print page's whole look: one constant style sheet for the web engine that lays the
// page out on A4 sheets of 595.28 × 841.89 points. The page's white edge is the body's
// margin, so every printed sheet has it without a print dialog's margins. Cards, Sources
// entries and the reached cards (class "member") and the summary ("rests") never break
// across sheets; the unverified mark is a boxed word, not a colour, so it survives
// black-and-white printing; a cited page picture is the background of its box, printed
// exactly.
#pragma once

#include <string_view>

namespace parimonde::exporting {

extern const std::string_view kPrintStyle;

}  // namespace parimonde::exporting
