#include "apps/desktop/commands/structured.hpp"

#include "apps/desktop/importing/structured.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

struct StructuredFile {
  std::string path;
};

}  // namespace

void add_structured_commands(Table& table) {
  table.add(command<StructuredFile>(
      "inspect_structured_file", Runs::Sync, {{"path", Required, &StructuredFile::path}},
      [](Call&, const StructuredFile& args) -> Result<Json> {
        const auto table = TRY(importing::structured::read(args.path));
        return Json{support::json::text_of(importing::StructuredPreview::of(table))};
      }));
}

}  // namespace parimonde::desktop::commands
