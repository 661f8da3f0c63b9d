// Where a value or passage was read, in the words and the record every decision record
// uses, so that a report, a history file and the evidence kept beside a judgement agree.
// Paths and source references are cut down to their last piece, so they mean something on
// another machine. Nothing here fails, reads files or keeps state.
//
// The folder is named export/; the namespace is `exporting` because `export` is a C++
// keyword.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/model/provenance.hpp"
#include "support/json.hpp"

namespace parimonde::exporting {

// The text after the last "/" or "\", whichever comes later; the whole text without one.
std::string portable_reference(std::string_view reference);
// The last "/"-separated component when it is an ordinary name (not "." or ".."), valid
// UTF-8 and not empty (a trailing "/" or "/." is passed over); otherwise the text as given.
std::string portable_document(std::string_view path);

// Where it was read, its parts joined by " · ": the source reference made portable (the
// document's when no reference is given), "sheet {}" unless the first part already names
// the sheet, "page {}", "OCR region x=…%, y=…%, width=…%, height=…%" (each clamped to
// 0..1, one decimal, a value that is not finite as 0) and "read off the page, {}% sure"
// (no decimals, only for a finite confidence). Empty text when there is no part.
std::string provenance_locator(const store::model::Provenance& provenance,
                               const std::optional<std::string>& source_ref);

// {"confidence","document","page","rect","sheet","source_ref"}, keys in byte order, the
// rectangle {"coordinate_space":"normalized_page","height","width","x","y"} or null; 32-bit
// numbers widened, a number that is not finite as null. The record holds no passage text.
support::json::Value provenance_record(const store::model::Provenance& provenance,
                                       const std::optional<std::string>& source_ref);

}  // namespace parimonde::exporting
