// Importing a structured file (CSV or JSON) into a decision as one undoable import: one new
// candidate per named record, with the record's text as its content, its block, and its
// other fields as extracted values; and, when asked, the files lying beside the table that
// a record's name owns (pictures, then videos, then the rest; the first PRIMARY, the others
// DETAIL), with the text recognised in their pictures. Text files and documents beside it
// are never attached. Each import mints new ids: importing a file twice makes two sets.
//
// The table is read, the folder scanned, the pictures recognised and the records built
// before the store lock is taken; the lock is held for the commit alone and released
// before returning. A refusal writes nothing. A folder that cannot be scanned attaches
// nothing and is reported on standard error only.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "apps/desktop/commands/error.hpp"
#include "apps/desktop/core/app_state.hpp"

namespace parimonde::desktop::commands {

struct StructuredImport {
  std::filesystem::path path;
  std::string_view name_field;  // the column holding the names; at least two are needed
  bool related_files = false;   // attach the files beside the table that a name owns
  bool ocr_images = false;      // and read the text of those pictures (only with the above)
};

// `pictures` is where recognised pictures' copies are kept (none: nothing is kept). A
// poisoned store lock is refused with its sentence.
Result<void> import_structured_file_into(GuardedStore& store, std::string_view decision,
                                         const StructuredImport& import,
                                         const std::optional<std::filesystem::path>& pictures);

}  // namespace parimonde::desktop::commands
