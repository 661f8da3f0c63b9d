/*
 * Gives the tidied text of the mark-carrying tidier, run with no marks.
 */
#include "ingest/documents/tidy.hpp"

#include "ingest/documents/tidy_marked.hpp"

namespace parimonde::ingest {

std::string tidy(std::string_view text) { return tidy_marked(text, {}).text; }

}  // namespace parimonde::ingest
