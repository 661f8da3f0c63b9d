/*
 * Sends "inspect_structured_file" through a router and compares its reply as one string. A test
 * either writes bytes to a file in a private folder and passes the path, or passes its own
 * arguments to reach the refusals. No workspace is opened.
 */
#include "apps/desktop/commands/structured.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;

// "ok <json>" or "refused <sentence>", so a mismatch reads plainly.
std::string shown(const Reply& r) {
  return r ? "ok " + r->text : "refused " + r.error().sentence();
}

class StructuredCommands : public ::testing::Test {
 protected:
  std::string inspect(const json::Value& args) {
    std::promise<Reply> answer;
    router.dispatch("inspect_structured_file", args,
                    [&](Reply r) { answer.set_value(std::move(r)); });
    return shown(answer.get_future().get());
  }
  std::string inspect(const std::string& name, std::string_view bytes) {
    const fs::path path = tmp.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    json::Value args = json::Value::object();
    args["path"] = path.string();
    return inspect(args);
  }

  testing::TempFolder tmp;
  NoEvents events;
  // An empty `Managed` is enough because inspecting a file asks for no application state. `events`
  // is declared above since the router is built with it.
  Router router{shipped_table(), Managed{}, events};
};

TEST_F(StructuredCommands, InspectAnswersFieldsAndRecordCount) {
  // Of the three lines after the header, `, ` has only blank fields and is not counted, so two
  // records remain.
  EXPECT_EQ(inspect("prices.csv", "name,price\nLamp,10\n, \nDesk,20\n"),
            "ok {\"fields\":[\"name\",\"price\"],\"records\":2}");
  // The extension matches in upper case too, and the fields are the sorted union over both
  // objects.
  EXPECT_EQ(inspect("rooms.JSON", "[{\"name\":\"A\",\"beds\":2},{\"name\":\"B\",\"view\":true}]"),
            "ok {\"fields\":[\"beds\",\"name\",\"view\"],\"records\":2}");
}

TEST_F(StructuredCommands, InspectAnswersTheReadingsSentence) {
  EXPECT_EQ(inspect("notes.txt", "name\nLamp\n"), "refused Choose a .csv or .json file.");
  EXPECT_EQ(inspect("dup.csv", "Name,name\n"), "refused Field names must be unique.");
  // Column 7 is the closing brace, found where the value of `a` should begin.
  EXPECT_EQ(inspect("bad.json", "[{\"a\":}]"), "refused expected value at line 1 column 7");
  json::Value missing = json::Value::object();
  EXPECT_EQ(inspect(missing),
            "refused invalid args `path` for command `inspect_structured_file`: command "
            "inspect_structured_file missing required key path");
}

}  // namespace
}  // namespace parimonde::desktop::commands
