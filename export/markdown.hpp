// The Markdown report: the ranking with its bands, the decision's statistics, how the
// decision was reached, every candidate with its files and values, and the passages the
// values were read from. The same input gives the same bytes; free text is escaped so it
// can neither format nor break the report.
#pragma once

#include <string>
#include <string_view>

#include "export/input.hpp"

namespace parimonde::exporting {

// The whole report, UTF-8 with LF line ends.
std::string markdown(const ExportInput& input);

// A backslash before * < [ \ ] ` |, and with `all` also before # > _ ~.
std::string escape_markdown(std::string_view text, bool all);

// Free text for one table cell or list item: its words joined by single spaces, escaped,
// and & as \&.
std::string cell(std::string_view text, bool all);

// Free text kept as lines: each line without its leading white space, escaped (`all`),
// & as \&, and a leading + - = or the "." or ")" after leading digits given a backslash,
// so no line can start a list or a heading. Joined by LF without a final one.
std::string literal(std::string_view text);

}  // namespace parimonde::exporting
