/*
 * Real files, folders, links and pipes are laid out in a temporary folder, and the two folder
 * commands are sent through the router with the path as their argument. `fill` builds the tree,
 * `call` sends the command and waits for its answer, and `shown` turns that answer into one line
 * of text to compare. Because the JSON is compared as text, the order of its keys counts as much
 * as the values.
 */
#include "apps/desktop/commands/folder_preview.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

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

// Members are initialised in the order they are declared, so `events` has to stay above `router`,
// whose constructor takes it. An empty `Managed` is enough for the commands tested here.
class FolderCommands : public ::testing::Test {
 protected:
  // The callback holds the promise by reference, so the blocking `get()` has to stay in this
  // function, or the answer could arrive after the promise is gone.
  std::string call(std::string_view name, const fs::path& path) {
    json::Value args = json::Value::object();
    args["path"] = path.string();
    std::promise<Reply> answer;
    router.dispatch(name, args, [&](Reply r) { answer.set_value(std::move(r)); });
    return shown(answer.get_future().get());
  }
  // Creates each file (a name ending in "/" is an empty folder, "|" a pipe) under `folder`.
  fs::path fill(const fs::path& folder, const std::vector<std::string>& names) {
    // Made first, so an empty list of names still gives a folder that exists.
    fs::create_directories(folder);
    for (const auto& name : names) {
      const fs::path p = folder / name;
      if (name.ends_with('/')) {
        fs::create_directories(p);
      } else if (name.ends_with('|')) {
        fs::create_directories(p.parent_path());
        // The marker is cut off before the pipe is made: "Refused/pipe|" becomes a pipe called
        // "pipe" in "Refused".
        const std::string pipe = p.string().substr(0, p.string().size() - 1);
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
      } else {
        fs::create_directories(p.parent_path());
        // The file's own name is its content, so no file is empty.
        std::ofstream(p) << name;
      }
    }
    return folder;
  }

  testing::TempFolder tmp;
  NoEvents events;
  Router router{shipped_table(), Managed{}, events};
};

struct PreviewCase {
  std::vector<std::string> files;
  std::string preview;
};

TEST_F(FolderCommands, InspectFolderCountsWhatTheDialogsAsk) {
  // In the second case, a.jpg and sub/c.jpg give the 2 unambiguous images and b.txt is the
  // ambiguous example. a.jpg and b.txt lie at the top, hence 2 loose, and `sub` is the one folder.
  // It holds a single file, so nothing is pairable. Pairing by kind needs a folder with several
  // files and no folder with a kind twice: A/1.jpg beside A/2.jpg rules it out. Both example lists
  // stop at three names, as the last two cases show.
  const PreviewCase cases[] = {
      // Only subfolders holding files.
      {{"A/x.jpg", "B/y.jpg"},
       R"({"unambiguous":2,"ambiguous":0,"images":2,"examples":[],"folders":2,"pairable":false,)"
       R"("pair_by_name":false,"pair_by_kind":false,"loose":0,"folder_examples":["A","B"]})"},
      {{"a.jpg", "b.txt", "sub/c.jpg"},
       R"({"unambiguous":2,"ambiguous":1,"images":2,"examples":["b.txt"],"folders":1,)"
       R"("pairable":false,"pair_by_name":false,"pair_by_kind":false,"loose":2,)"
       R"("folder_examples":["sub"]})"},
      // Stems compared lower-cased; no kind twice in one folder.
      {{"A/x.JPG", "A/y.wav", "B/X.jpg", "B/z.mp4"},
       R"({"unambiguous":4,"ambiguous":0,"images":2,"examples":[],"folders":2,"pairable":true,)"
       R"("pair_by_name":true,"pair_by_kind":true,"loose":0,"folder_examples":["A","B"]})"},
      {{"A/1.jpg", "A/2.jpg", "B/1.jpg"},
       R"({"unambiguous":3,"ambiguous":0,"images":3,"examples":[],"folders":2,"pairable":true,)"
       R"("pair_by_name":true,"pair_by_kind":false,"loose":0,"folder_examples":["A","B"]})"},
      // One file a folder: nothing to pair within, yet the names still match across.
      {{"A/x.jpg", "B/x.png", "C/y.mp3"},
       R"({"unambiguous":3,"ambiguous":0,"images":2,"examples":[],"folders":3,"pairable":false,)"
       R"("pair_by_name":true,"pair_by_kind":false,"loose":0,"folder_examples":["A","B","C"]})"},
      // Full Unicode lower-casing of the stems.
      {{"A/\u00C9clair.jpg", "B/\u00E9clair.png"},
       R"({"unambiguous":2,"ambiguous":0,"images":2,"examples":[],"folders":2,"pairable":false,)"
       R"("pair_by_name":true,"pair_by_kind":false,"loose":0,"folder_examples":["A","B"]})"},
      // Names alike within one folder only.
      {{"A/x.jpg", "A/x.png"},
       R"({"unambiguous":2,"ambiguous":0,"images":2,"examples":[],"folders":1,"pairable":true,)"
       R"("pair_by_name":false,"pair_by_kind":false,"loose":0,"folder_examples":["A"]})"},
      // Folders with nothing scanned in them are not counted.
      {{"Empty/", "Hidden/.x.jpg", "Refused/pipe|", "S/a.md", "S/raw.nef", "S/clip.mov"},
       R"({"unambiguous":2,"ambiguous":1,"images":0,"examples":["S/a.md"],"folders":1,)"
       R"("pairable":true,"pair_by_name":false,"pair_by_kind":true,"loose":0,)"
       R"("folder_examples":["S"]})"},
      {{"e.txt", "d.md", "c.txt", "b.pdf", "a.markdown", "notes.csv"},
       R"({"unambiguous":1,"ambiguous":5,"images":0,"examples":["a.markdown","b.pdf","c.txt"],)"
       R"("folders":0,"pairable":false,"pair_by_name":false,"pair_by_kind":false,"loose":6,)"
       R"("folder_examples":[]})"},
      // Deep files belong to their top-level folder; names sorted by their bytes.
      {{"b/deep/er/x.pdf", "d/y.tif", "C/z.webp", "A/w.heic"},
       R"({"unambiguous":3,"ambiguous":1,"images":2,"examples":["b/deep/er/x.pdf"],)"
       R"("folders":4,"pairable":false,"pair_by_name":false,"pair_by_kind":false,"loose":0,)"
       R"("folder_examples":["A","C","b"]})"},
  };
  // Each case gets its own numbered folder, so files left by one case cannot enter the counts of
  // the next.
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = fill(tmp / std::to_string(n++), c.files);
    // The first file name labels a failure, so a case needs at least one file.
    EXPECT_EQ(call("inspect_folder", folder), "ok " + c.preview) << c.files.front();
  }
}

// A path to a single file is answered like a folder with that file at its top: 1 loose, 0 folders,
// and the example is the bare file name. A path that does not exist is refused with the full path
// in the sentence.
TEST_F(FolderCommands, InspectFolderTakesOneFileAsOneLooseFile) {
  const fs::path file = fill(tmp / "one", {"report.pdf"}) / "report.pdf";
  EXPECT_EQ(call("inspect_folder", file),
            R"(ok {"unambiguous":0,"ambiguous":1,"images":0,"examples":["report.pdf"],)"
            R"("folders":0,"pairable":false,"pair_by_name":false,"pair_by_kind":false,)"
            R"("loose":1,"folder_examples":[]})");
  EXPECT_EQ(call("inspect_folder", tmp / "missing"),
            "refused " + (tmp / "missing").string() + " is not a folder");
}

TEST_F(FolderCommands, SourceIsFolderFollowsLinksAndPassesTheSystemsError) {
  const fs::path folder = fill(tmp / "f", {"a.txt", "pipe|", "sub/"});
  // The link points at a folder, so answering true for it shows that the target is examined and
  // not the link itself.
  fs::create_symlink(folder / "sub", folder / "sub-link");
  EXPECT_EQ(call("source_is_folder", folder), "ok true");
  EXPECT_EQ(call("source_is_folder", folder / "sub-link"), "ok true");
  EXPECT_EQ(call("source_is_folder", folder / "a.txt"), "ok false");
  EXPECT_EQ(call("source_is_folder", folder / "pipe"), "ok false");
  // A missing path is a refusal carrying the system's error, unlike a file or pipe, which exist
  // and answer false.
  EXPECT_EQ(call("source_is_folder", folder / "missing"),
            "refused No such file or directory (os error 2)");
  // `call` puts a path in its arguments whatever it is given, so the missing key has to be
  // dispatched by hand.
  json::Value none = json::Value::object();
  std::promise<Reply> answer;
  router.dispatch("source_is_folder", none, [&](Reply r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(shown(answer.get_future().get()),
            "refused invalid args `path` for command `source_is_folder`: command "
            "source_is_folder missing required key path");
}

}  // namespace
}  // namespace parimonde::desktop::commands
