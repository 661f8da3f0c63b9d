/*
 * Registers the two calls by which documents become candidates, and a plain file read for the list
 * box. The first call reads the documents, reports progress as events and returns a proposal
 * without being given the store; the second names a held reading, says what to keep and add, and
 * is given the store to write to. Pending, fetched from the call in both, is the state that links
 * them. Results are serialised through a Writer, whose text is the answer.
 */
#include "apps/desktop/commands/proposing.hpp"

#include "apps/desktop/proposing/keeping.hpp"
#include "apps/desktop/proposing/list_file.hpp"
#include "apps/desktop/proposing/proposal.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

// One constant names the event where it is declared, where it is emitted and in the row's event
// list, so the three cannot drift apart.
constexpr std::string_view kInterpretEvent = "interpret";

struct Propose {
  std::string decision;
  std::string path;
  std::vector<std::string> listed;
  bool related_files = false;
  bool ocr_images = false;
};

struct Keep {
  std::string reading;
  std::vector<std::string> keep;
  std::vector<std::string> add;
};

struct ListFile {
  std::string path;
};

}  // namespace

void add_proposing_commands(Table& table) {
  table.event(std::string(kInterpretEvent), shape::named("Interpret"));
  // Kept in a variable, not added at once, because its events have to be set before the row moves
  // into the table.
  Row propose = command<Propose>(
      "propose_candidates", Runs::Async,
      {{"decision", Required, &Propose::decision},
       {"path", Required, &Propose::path},
       {"listed", Required, &Propose::listed},
       {"relatedFiles", Required, &Propose::related_files},
       {"ocrImages", Required, &Propose::ocr_images}},
      shape::named("Proposal"), [](Call& call, const Propose& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        proposing::Pending* pending = TRY(call.pending());
        // Captures call by reference, so it may be used only while this body runs; propose gets it
        // as its last argument.
        const auto sent = [&](const proposing::Progress& p) {
          support::json::Writer w;
          write(w, p);
          call.events().emit(kInterpretEvent, w.take());  // a failure to send is not the reading's
        };
        const proposing::Proposal proposal = TRY(proposing::propose(
            *pending, {args.decision, args.path, args.listed, args.related_files, args.ocr_images},
            app->pictures, sent));
        support::json::Writer w;
        write(w, proposal);
        return Json{w.take()};
      });
  propose.events = {std::string(kInterpretEvent)};
  table.add(std::move(propose));
  // Folder scans, picture writes and several commits: never on the window's thread.
  table.add(command<Keep>(
      "keep_candidates", Runs::Async,
      {{"reading", Required, &Keep::reading},
       {"keep", Required, &Keep::keep},
       {"add", Required, &Keep::add}},
      shape::named("InterpretOutcome"), [](Call& call, const Keep& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        proposing::Pending* pending = TRY(call.pending());
        // keep and add have the same type and are passed by position, so swapping them would still
        // compile.
        const proposing::InterpretOutcome outcome = TRY(
            proposing::keep_candidates(*pending, *app->store, {args.reading, args.keep, args.add}));
        support::json::Writer w;
        write(w, outcome);
        return Json{w.take()};
      }));
  table.add(command<ListFile>("read_list_file", Runs::Sync, {{"path", Required, &ListFile::path}},
                              shape::text(), [](Call&, const ListFile& args) -> Result<Json> {
                                const std::string text = TRY(proposing::read_list_file(args.path));
                                support::json::Writer w;
                                // Written as a JSON string, so quotes and line breaks in the file
                                // are escaped.
                                w.string(text);
                                return Json{w.take()};
                              }));
}

}  // namespace parimonde::desktop::commands
