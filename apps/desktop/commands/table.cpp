/*
 * Collects the program's commands into one table keyed by name, looks them up there and prints
 * them as a JSON schema. The feature areas fill the table through add and event; afterwards find,
 * list and schema only read it. Rows and events sit in two ordered maps, so what is listed and
 * printed from them follows their names, not the order in which they were added.
 */
#include "apps/desktop/commands/table.hpp"

#include <utility>

#include "apps/desktop/commands/about.hpp"
#include "apps/desktop/commands/bookmarks.hpp"
#include "apps/desktop/commands/candidate_edits.hpp"
#include "apps/desktop/commands/composing.hpp"
#include "apps/desktop/commands/decision_list.hpp"
#include "apps/desktop/commands/decision_settings.hpp"
#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/commands/documents.hpp"
#include "apps/desktop/commands/exports.hpp"
#include "apps/desktop/commands/folder_preview.hpp"
#include "apps/desktop/commands/gathering.hpp"
#include "apps/desktop/commands/history.hpp"
#include "apps/desktop/commands/hosting.hpp"
#include "apps/desktop/commands/ingest.hpp"
#include "apps/desktop/commands/instance.hpp"
#include "apps/desktop/commands/joining.hpp"
#include "apps/desktop/commands/judgements.hpp"
#include "apps/desktop/commands/media.hpp"
#include "apps/desktop/commands/opening.hpp"
#include "apps/desktop/commands/pairs.hpp"
#include "apps/desktop/commands/previews.hpp"
#include "apps/desktop/commands/proposing.hpp"
#include "apps/desktop/commands/structured.hpp"
#include "apps/desktop/commands/text_attributes.hpp"
#include "apps/desktop/commands/updates.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

std::string_view runs_name(Runs runs) {
  switch (runs) {
    case Runs::Sync:
      return "sync";
    case Runs::Async:
      return "async";
    case Runs::Ordered:
      return "ordered";
    case Runs::Window:
      return "window";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler that checks switches can point out a new Runs value left unhandled.
  return "sync";
}

void Table::add(Row row) {
  // The name is copied, not moved, since the row keeps its own name beside the map's key.
  std::string name = row.name;
  // A name already present leaves the map as it was and the new row is dropped without a report.
  rows_.try_emplace(std::move(name), std::move(row));
}

// The map's transparent comparison lets a string_view be looked up without building a string. The
// pointer stays good while the table lives, as adding rows does not move existing map entries.
const Row* Table::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<Table::Listed> Table::list() const {
  std::vector<Listed> out;
  out.reserve(rows_.size());
  // Byte order puts capitals first: "Zoo" comes before "apple", since Z is 0x5A and a is 0x61.
  for (const auto& [name, row] : rows_) out.push_back({name, row.runs});
  return out;
}

void Table::event(std::string name, shape::Shape payload) {
  events_.try_emplace(std::move(name), std::move(payload));
}

std::string Table::schema() const {
  support::json::Writer w;
  w.begin_object();
  w.key("commands").begin_array();
  for (const auto& [name, row] : rows_) {
    w.begin_object();
    w.key("name").string(name);
    w.key("runs").string(runs_name(row.runs));
    w.key("args").begin_array();
    // Keys keep their argument table's order. A row whose body reads its own arguments has none
    // here, so it prints the same empty list as a row without arguments.
    for (const Key& k : row.keys) {
      w.begin_object();
      w.key("key").string(k.name);
      w.key("required").boolean(k.required);
      w.key("type");
      k.shape.write(w);
      w.end_object();
    }
    w.end_array();
    w.key("answer");
    row.answer.write(w);
    w.key("events").begin_array();
    // Only names go here; the payload shapes stand once in the top-level events list, and nothing
    // checks that a name is found there.
    for (const std::string& e : row.events) w.string(e);
    w.end_array();
    // Without a group, neither member is written, even if the row has a function name.
    if (!row.group.empty()) w.key("group").string(row.group).key("function").string(row.function);
    w.end_object();
  }
  w.end_array();
  w.key("events").begin_array();
  for (const auto& [name, payload] : events_) {
    w.begin_object();
    w.key("name").string(name);
    w.key("payload");
    payload.write(w);
    w.end_object();
  }
  w.end_array();
  w.key("types").begin_array();
  for (const shape::Definition& d : shape::named_shapes()) {
    w.begin_object();
    w.key("name").string(d.name);
    w.key("type");
    d.shape.write(w);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

Table shipped_table(exporting::Printer print) {
  Table table;
  add_instance_commands(table);
  add_folder_preview_commands(table);
  add_media_commands(table);
  add_structured_commands(table);
  add_history_commands(table);
  add_ingest_commands(table);
  add_decision_view_commands(table);
  add_document_commands(table);
  add_decision_list_commands(table);
  add_candidate_edit_commands(table);
  add_text_attribute_commands(table);
  add_decision_setting_commands(table);
  add_composing_commands(table);
  add_judgement_commands(table);
  add_pair_commands(table);
  add_opening_commands(table);
  add_bookmark_commands(table);
  add_update_commands(table);
  add_preview_commands(table);
  add_about_commands(table);
  add_gathering_commands(table);
  add_hosting_commands(table);
  add_joining_commands(table);
  add_proposing_commands(table);
  // An empty print is replaced by no_printer(), so the export rows get a printer either way.
  add_export_commands(table, print ? std::move(print) : no_printer());
  return table;
}

}  // namespace parimonde::desktop::commands
