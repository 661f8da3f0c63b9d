// Writing the kept candidates in: every record becomes a new candidate with the attributes
// read for it (each citing where in the document it was read) and its media (related files
// found beside the documents that belong to it by name, then its document pictures), all
// added as one undoable command; then each document's blocks, and which new candidate holds
// each, are recorded as one further undoable command per document. Answers the decision's
// view rebuilt from the store.
//
// Each command takes the store's lock for its own commit; nothing here holds it between
// them, and the related folder is scanned before any of them.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "apps/desktop/importing/sourced.hpp"
#include "apps/desktop/proposing/error.hpp"
#include "apps/desktop/proposing/reading.hpp"
#include "command/reading_kinds.hpp"
#include "ingest/kinds.hpp"
#include "interpret/proposed.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::desktop::proposing {

struct InterpretOutcome {
  decisions::DecisionView view;
  std::vector<importing::Unread> unread;  // always empty here
};
// Compact: {"view": …, "unread": […]}.
void write(support::json::Writer& w, const InterpretOutcome& o);

// Where a field was read: "{document}:{start}", with "#{sheet}" after the document when
// there is a sheet and "-{end}" when the field spans more than one line.
std::string source_ref(std::string_view document, const std::optional<std::string>& sheet,
                       const interpret::Field& field);

// A file beside the documents that may belong to a candidate: never text or a document.
struct RelatedFile {
  std::filesystem::path path;
  std::filesystem::path relative;  // to the folder scanned
  ingest::FileKind kind = ingest::FileKind::Other;
  bool operator==(const RelatedFile&) const = default;
};
// The related files of `folder` in scan order; none without a folder or when it cannot be
// scanned.
std::vector<RelatedFile> related_files(const std::optional<std::filesystem::path>& folder);

// One candidate per record, under the id of the same position: its attributes pair the
// record's fields with its provenance position by position (the shorter list decides), its
// media are the related files whose owner by name is its title, then its own pictures.
std::vector<command::Interpreted> interpreted(std::span<const importing::Sourced> records,
                                              std::span<const kernel::CandidateId> ids,
                                              std::span<const RelatedFile> related);

// A write that stopped: its sentence, and whether the candidates had been added by then, in
// which case the reading must not be held again (a retry would add them a second time).
struct Stopped {
  ProposingError error;
  bool added = false;
  const std::string& message() const { return error.message(); }
  friend support::Code code_of(const Stopped& s) { return code_of(s.error); }
};

support::Result<InterpretOutcome, Stopped> write_in(
    GuardedStore& store, std::string_view decision, std::span<const importing::Sourced> records,
    const std::vector<Reading>& readings, const std::optional<std::filesystem::path>& pictures,
    const std::optional<std::filesystem::path>& related);

}  // namespace parimonde::desktop::proposing
