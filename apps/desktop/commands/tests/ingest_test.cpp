// "ingest_folder" through the router on a workspace on disk.
#include "apps/desktop/commands/ingest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

std::string shown(const Reply& r) { return r ? "ok " + r->text : "refused " + r.error(); }

class IngestFolder : public ::testing::Test {
 protected:
  IngestFolder() {
    auto opened = store::Store::open((tmp.path() / "workspace.parim").string());
    EXPECT_TRUE(opened) << opened.error().message();
    state = std::make_shared<AppState>();
    state->store = std::make_shared<GuardedStore>(std::move(*opened));
    managed.app = state;
    run("INSERT INTO workspaces (id, name, created_at) VALUES ('ws-default', 'Parimonde', 1)");
    run("INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES ('dec-1', 'ws-default', 'Houses', '{\"goal\":\"rank_all\"}', 1)");
    fs::create_directories(folder);
    router.emplace(shipped_table(), managed, events);
  }
  void run(const std::string& sql) {
    auto lock = state->lock_store();
    ASSERT_TRUE(lock);
    ASSERT_TRUE((*lock)->connection().execute(sql));
  }
  std::int64_t count(const std::string& sql) {
    auto lock = state->lock_store();
    return (*lock)->connection().query_int64(sql).value();
  }
  void write(const std::string& name, std::string_view bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  std::string ingest(const json::Value& args) {
    std::promise<Reply> answer;
    router->dispatch("ingest_folder", args, [&](Reply r) { answer.set_value(std::move(r)); });
    return shown(answer.get_future().get());
  }
  std::string ingest(const std::string& path,
                     const std::string& plan = R"({"layout":"flat","text":"candidates"})") {
    auto args = json::parse(R"({"decision":"dec-1","ocrImages":false})").value().take_root();
    args["path"] = path;
    args["plan"] = json::parse(plan).value().take_root();
    return ingest(args);
  }

  testing::TempFolder tmp;
  fs::path folder = tmp.path() / "houses";
  std::shared_ptr<AppState> state;
  Managed managed;
  NoEvents events;
  std::optional<Router> router;
};

TEST_F(IngestFolder, ThreePicturesTwice) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write(name, name);
  EXPECT_EQ(ingest(folder.string()),
            "ok {\"report\":{\"created\":3,\"unchanged\":0,\"updated\":0,\"needs_interpretation\":"
            "0,\"skipped_hidden\":0,\"unreadable\":[]},\"view\":null}");
  const auto logged = count("SELECT COUNT(*) FROM command_log");
  EXPECT_EQ(ingest(folder.string()),
            "ok {\"report\":{\"created\":0,\"unchanged\":3,\"updated\":0,\"needs_interpretation\":"
            "0,\"skipped_hidden\":0,\"unreadable\":[]},\"view\":null}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), logged);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates"), 3);
}

TEST_F(IngestFolder, Refusals) {
  EXPECT_EQ(ingest((folder / "none").string()),
            "refused " + (folder / "none").string() + " is not a folder");
  EXPECT_EQ(ingest(folder.string(), R"({"layout":"flat"})").substr(0, 52),
            "refused invalid args `plan` for command `ingest_fold");
  write("a.jpg", "a");
  auto args = json::parse(R"({"decision":"dec-none","ocrImages":false,
                             "plan":{"layout":"stems"}})")
                  .value()
                  .take_root();
  args["path"] = folder.string();
  EXPECT_TRUE(ingest(args).starts_with("refused ")) << ingest(args);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates"), 0);
}

}  // namespace
}  // namespace parimonde::desktop::commands
