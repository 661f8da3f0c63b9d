/*
 * Exposes a decision's corpus to the page: reading it, expecting a machine, adding a local folder
 * and forgetting a machine. Each body fetches the Gathered state from the call, runs one gathering
 * function on it and answers the CorpusView that function returns, so the page gets the new state
 * from the same call that changed it. A failed lookup or step ends the body with its error.
 */
#include "apps/desktop/commands/gathering.hpp"

#include "apps/desktop/core/named.hpp"
#include "apps/desktop/gathering/contribute.hpp"
#include "apps/desktop/gathering/view.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

namespace {

struct OfDecision {
  std::string decision;
};
struct Expecting {
  std::string decision;
  std::string name;
};
struct Folder {
  std::string decision;
  std::string path;
  // The default is only a starting value: the key is Required, so the page has to say which it
  // wants.
  bool recursive = false;
};
struct Forgetting {
  std::string decision;
  std::string id;
};

// The four commands answer through this one writer, so they give the same JSON form.
Json view_json(const gathering::CorpusView& view) {
  support::json::Writer w;
  gathering::write(w, view);
  return Json{w.take()};
}

}  // namespace

void add_gathering_commands(Table& table) {
  table.add(grouped(
      "corpus", "view",
      command<OfDecision>(
          "corpus_view", Runs::Sync, {{"decision", Required, &OfDecision::decision}},
          shape::named("CorpusView"), [](Call& call, const OfDecision& args) -> Result<Json> {
            gathering::Gathered* gathered = TRY(call.gathered());
            return view_json(TRY(gathering::corpus_view(*gathered, args.decision)));
          })));
  table.add(grouped(
      "corpus", "expect",
      command<Expecting>(
          "expect_machine", Runs::Sync,
          {{"decision", Required, &Expecting::decision}, {"name", Required, &Expecting::name}},
          shape::named("CorpusView"), [](Call& call, const Expecting& args) -> Result<Json> {
            gathering::Gathered* gathered = TRY(call.gathered());
            return view_json(TRY(gathering::expect_machine(*gathered, args.decision, args.name)));
          })));
  table.add(grouped(
      "corpus", "addFolder",
      command<Folder>(
          "add_local_folder", Runs::Async,
          {{"decision", Required, &Folder::decision},
           {"path", Required, &Folder::path},
           {"recursive", Required, &Folder::recursive}},
          shape::named("CorpusView"), [](Call& call, const Folder& args) -> Result<Json> {
            gathering::Gathered* gathered = TRY(call.gathered());
            // A failure here returns before the folder is contributed.
            const Named* named = TRY(call.named());
            // Copied once, so the name and the id passed on come from the same reading of the
            // instance.
            const desktop::Instance me = named->instance();
            return view_json(TRY(gathering::add_local_folder(
                *gathered, {me.name, me.id}, args.decision, args.path, args.recursive)));
          })));
  table.add(grouped(
      "corpus", "forget",
      command<Forgetting>(
          "forget_machine", Runs::Async,
          {{"decision", Required, &Forgetting::decision}, {"id", Required, &Forgetting::id}},
          shape::named("CorpusView"), [](Call& call, const Forgetting& args) -> Result<Json> {
            gathering::Gathered* gathered = TRY(call.gathered());
            return view_json(TRY(gathering::forget_machine(*gathered, args.decision, args.id)));
          })));
}

}  // namespace parimonde::desktop::commands
