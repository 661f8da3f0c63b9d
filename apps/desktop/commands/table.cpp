#include "apps/desktop/commands/table.hpp"

#include "apps/desktop/commands/folder_preview.hpp"
#include "apps/desktop/commands/instance.hpp"
#include "apps/desktop/commands/media.hpp"

namespace parimonde::desktop::commands {

void Table::add_row(std::string name, Runs runs, Body body) {
  rows_.try_emplace(std::move(name), Command{runs, std::move(body)});
}

const Command* Table::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

Table shipped_table() {
  Table table;
  add_instance_commands(table);
  add_folder_preview_commands(table);
  add_media_commands(table);
  return table;
}

}  // namespace parimonde::desktop::commands
