/*
 * Lists a decision's documents and their blocks with the owners of each, and commits block
 * placements. The two reading rows hold the store's lock until their JSON text is finished, so an
 * answer shows one state of the workspace. The placing row holds it only for the commit, then lets
 * it go and builds the view through view_of, which locks for itself.
 */
#include "apps/desktop/commands/documents.hpp"

#include <vector>

#include "apps/desktop/commands/args.hpp"
#include "apps/desktop/commands/decision_view.hpp"
#include "command/codec.hpp"
#include "command/execute.hpp"
#include "command/reading_kinds.hpp"
#include "store/blocks.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

struct OfDecision {
  std::string decision;
};

struct OfDocument {
  std::string decision;
  std::string document;
};

struct Placing {
  std::string decision;
  std::vector<command::BlockPlacement> placements;
};

// Reads with the command's own codec, so the list the page sends takes the same form as the
// placements the command carries.
json::Result<std::vector<command::BlockPlacement>> read_placements(const json::Value& v) {
  return command::codec::Codec<std::vector<command::BlockPlacement>>::read(v);
}

// The store's owner pairs are copied into command holders because the codec writes that type;
// their order is kept as given.
void write_owners(json::Writer& w, const std::vector<store::BlockOwner>& owners) {
  std::vector<command::Holder> holders;
  holders.reserve(owners.size());
  for (const auto& [candidate, placed_by] : owners) holders.push_back({candidate, placed_by});
  command::codec::Codec<std::vector<command::Holder>>::write(w, holders);
}

}  // namespace

void add_document_commands(Table& table) {
  table.add(command<OfDecision>(
      "documents_read", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      shape::list(shape::text()), [](Call& call, const OfDecision& args) -> Result<Json> {
        auto workspace = TRY(TRY(call.app())->store->lock());
        const auto documents = TRY(store::Blocks(*workspace).documents_read(args.decision));
        json::Writer w;
        w.begin_array();
        for (const std::string& document : documents) w.string(document);
        w.end_array();
        return Json{w.take()};
      }));
  table.add(command<OfDocument>("document_blocks", Runs::Ordered,
                                {{"decision", Required, &OfDocument::decision},
                                 {"document", Required, &OfDocument::document}},
                                shape::list(shape::named("DocumentBlock")),
                                [](Call& call, const OfDocument& args) -> Result<Json> {
                                  auto workspace = TRY(TRY(call.app())->store->lock());
                                  // Serves both the block list and the owner lookups under one
                                  // hold of the lock, so the owners belong to the blocks just
                                  // read.
                                  store::Blocks blocks(*workspace);
                                  const auto read =
                                      TRY(blocks.blocks_of_document(args.decision, args.document));
                                  json::Writer w;
                                  w.begin_array();
                                  for (const auto& [block, holders] : read) {
                                    w.begin_object();
                                    // Adds its keys to the object opened just above and leaves it
                                    // open, so that `owners` can follow in the same object.
                                    store::model::write_block_fields(w, block);
                                    w.key("owners");
                                    // One lookup per block; a failure here leaves the body at
                                    // once, and the half-written text goes with the local writer.
                                    write_owners(w, TRY(blocks.block_owners(block.id)));
                                    w.end_object();
                                  }
                                  w.end_array();
                                  return Json{w.take()};
                                }));
  table.add(view_command<Placing>(
      "place_blocks", Runs::Ordered,
      {{"decision", Required, &Placing::decision},
       {"placements", Required, &Placing::placements, read_placements,
        shape::list(shape::named("BlockPlacement"))}},
      [](Call& call, const Placing& args) -> Result<decisions::DecisionView> {
        {
          // The inner braces are needed: view_of takes the lock itself, so the commit's hold must
          // end before it. A failed commit returns from here and no view is built.
          auto workspace = TRY(TRY(call.app())->store->lock());
          TRY(command::commit(*workspace, args.decision, command::PlaceBlocks{args.placements}));
        }
        return view_of(call, args.decision);
      }));
}

}  // namespace parimonde::desktop::commands
