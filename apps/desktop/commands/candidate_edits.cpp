/*
 * Registers the edits of a decision's candidates and one reading of their notes. An edit's
 * arguments fill one of the records below, then its body fetches the application state, wraps the
 * candidate ids as CandidateId and hands the store to one function of decisions, whose view is the
 * answer. The first step that fails ends the body with its error. The reading goes another way: it
 * locks the store itself and writes its own JSON.
 */
#include "apps/desktop/commands/candidate_edits.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/decisions/candidate_edits.hpp"
#include "apps/desktop/decisions/changed.hpp"
#include "store/annotations.hpp"
#include "store/ids.hpp"
#include "store/model/annotation.hpp"
#include "support/json_tokens.hpp"

namespace parimonde::desktop::commands {

namespace {

using kernel::CandidateId;

struct Title {
  std::string decision;
  std::string title;
};
// An absent or null subtitle or content stays without a value and is passed on so, while ""
// arrives as a present, empty text. The title and notes must be sent with every update, even when
// only another field changes.
struct Texts {
  std::string decision;
  std::string candidate;
  std::string title;
  std::optional<std::string> subtitle;
  std::string notes;
  std::optional<std::string> content;
};
struct Status {
  std::string decision;
  std::string candidate;
  // The initial value only makes the record complete; the key is required, so the body runs with
  // the status that was sent.
  store::Status status = store::Status::Inbox;
};
// The flag states the wanted condition and is no toggle: sending true twice asks for the same
// result twice.
struct Archived {
  std::string decision;
  std::string candidate;
  bool archived = false;
};
struct ArchivedEach {
  std::string decision;
  std::vector<std::string> candidates;
  bool archived = false;
};
struct OfCandidate {
  std::string decision;
  std::string candidate;
};

}  // namespace

void add_candidate_edit_commands(Table& table) {
  // The answer's shape is not given here, unlike for a plain command, because view_command bodies
  // return a DecisionView.
  table.add(view_command<Title>(
      "add_candidate", Runs::Ordered,
      {{"decision", Required, &Title::decision}, {"title", Required, &Title::title}},
      [](Call& call, const Title& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        // The id is made here, not sent by the page. If that fails the body returns before the
        // store is asked for any change.
        const std::string id = TRY(store::new_candidate_id());
        return TRY(decisions::changed(*app->store, args.decision,
                                      command::AddCandidate{CandidateId(id), args.title}));
      }));
  table.add(view_command<Texts>(
      "update_candidate", Runs::Ordered,
      {{"decision", Required, &Texts::decision},
       {"candidate", Required, &Texts::candidate},
       {"title", Required, &Texts::title},
       {"subtitle", Optional, &Texts::subtitle},
       {"notes", Required, &Texts::notes},
       {"content", Optional, &Texts::content}},
      [](Call& call, const Texts& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::update_candidate(
            *app->store, args.decision,
            command::UpdateCandidate{CandidateId(args.candidate), args.title, args.subtitle,
                                     args.notes, args.content}));
      }));
  // A store::Status is none of the types the argument table can read by default, so its row must
  // bring both a reader and a shape; without them it would not compile. A token the reader does
  // not accept is refused before the body runs.
  table.add(view_command<Status>(
      "set_candidate_status", Runs::Ordered,
      {{"decision", Required, &Status::decision},
       {"candidate", Required, &Status::candidate},
       {"status", Required, &Status::status, support::json::read_token<store::Status>,
        shape::named("CandidateStatus")}},
      [](Call& call, const Status& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::set_candidate_status(*app->store, args.decision,
                                                   CandidateId(args.candidate), args.status));
      }));
  table.add(view_command<Archived>(
      "set_candidate_archived", Runs::Ordered,
      {{"decision", Required, &Archived::decision},
       {"candidate", Required, &Archived::candidate},
       {"archived", Required, &Archived::archived}},
      [](Call& call, const Archived& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::set_candidate_archived(*app->store, args.decision,
                                                     CandidateId(args.candidate), args.archived));
      }));
  table.add(view_command<ArchivedEach>(
      "set_candidates_archived", Runs::Ordered,
      {{"decision", Required, &ArchivedEach::decision},
       {"candidates", Required, &ArchivedEach::candidates},
       {"archived", Required, &ArchivedEach::archived}},
      [](Call& call, const ArchivedEach& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        std::vector<CandidateId> ids;
        // Ids are wrapped in the order sent, with repeats kept and an empty list left empty. They
        // go over in a single call, not one call for each id, which is what lets the whole list be
        // one undo step.
        for (const std::string& id : args.candidates) ids.emplace_back(id);
        return TRY(
            decisions::set_candidates_archived(*app->store, args.decision, ids, args.archived));
      }));
  table.add(view_command<OfCandidate>(
      "confirm_candidate", Runs::Ordered,
      {{"decision", Required, &OfCandidate::decision},
       {"candidate", Required, &OfCandidate::candidate}},
      [](Call& call, const OfCandidate& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(
            decisions::confirm_candidate(*app->store, args.decision, CandidateId(args.candidate)));
      }));
  // A plain command, since the answer is a list of annotations and not the decision's view; the
  // shape therefore has to be declared.
  table.add(command<OfCandidate>("candidate_annotations", Runs::Ordered,
                                 {{"decision", Required, &OfCandidate::decision},
                                  {"candidate", Required, &OfCandidate::candidate}},
                                 shape::list(shape::named("Annotation")),
                                 [](Call& call, const OfCandidate& args) -> Result<Json> {
                                   AppState* app = TRY(call.app());
                                   // The workspace holds the store's lock and is what Annotations
                                   // reads through, so it must stay in scope until the notes are
                                   // fetched. Here it lives to the end of the body, so the JSON is
                                   // also written under the lock.
                                   auto workspace = TRY(app->store->lock());
                                   const auto notes = TRY(store::Annotations(*workspace)
                                                              .annotations_for_candidate(
                                                                  args.decision, args.candidate));
                                   support::json::Writer w;
                                   store::model::write(w, notes);
                                   return Json{w.take()};
                                 }));
}

}  // namespace parimonde::desktop::commands
