#include "apps/desktop/commands/gathering.hpp"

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
}

}  // namespace parimonde::desktop::commands
