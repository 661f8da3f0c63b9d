// A folder imported into a workspace on disk, again after edits, in each layout.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apps/desktop/importing/folder_import.hpp"
#include "command/execute.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::desktop::importing {
namespace {

namespace model = store::model;
using ingest::ImportAs;
using Layout = ingest::ImportAs::Layout;

// The flat layout makes no groups, so it also says how files are treated: here as candidates, in
// the last test as sources.
const ImportAs kFlat{Layout::Flat, ingest::Treatment::Candidates};
const ImportAs kFolders{Layout::Folders};
const ImportAs kStems{Layout::Stems};

// Joins a workspace holding decision "d" with a separate scratch folder to import from. The tests
// write files, import, edit the folder and import again into the same store.
class FolderImport : public store::testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("d");
  }

  // The folder is scanned afresh on each call, so edits made between two imports are seen. On
  // failure an empty report comes back and the test carries on, with the failure already recorded.
  IngestReport import(const ImportAs& plan) {
    auto scan = ingest::scan_folder(folder_.path());
    EXPECT_TRUE(scan);
    auto report = import_with_recognised(store(), "d", *scan, plan, {}, std::nullopt);
    EXPECT_TRUE(report) << report.error().message();
    return report ? *report : IngestReport{};
  }
  std::vector<store::Candidate> candidates() {
    auto all = store::Candidates(store()).list_candidates("d");
    EXPECT_TRUE(all);
    return all ? *all : std::vector<store::Candidate>{};
  }
  // Used to tell whether an import logged a command: one that changes something adds a row, one
  // that finds everything as it was adds none.
  std::int64_t history() { return count("SELECT COUNT(*) FROM command_log"); }
  // "relative-name ROLE" of each media item, by position.
  static std::vector<std::string> media(const store::Candidate& c) {
    std::vector<std::string> out;
    for (const auto& m : c.media)
      out.push_back(std::filesystem::path(m.path).filename().string() + " " +
                    std::string(model::token(m.role)));
    return out;
  }
  // One text for the four counts, so that a failed comparison shows them all together.
  static std::string counts(const IngestReport& r) {
    return fmt::format("created {} unchanged {} updated {} needs {}", r.created, r.unchanged,
                       r.updated, r.needs_interpretation);
  }

  // Everything an import writes, as one text.
  std::string snapshot() {
    std::string out;
    // The inner queries sort the rows because group_concat joins them in the order it meets them.
    // IFNULL is needed because joining a NULL with || gives NULL, and group_concat skips NULLs, so
    // the whole row would vanish from the text.
    for (const char* sql :
         {"SELECT group_concat(id || '|' || title || '|' || IFNULL(content, '-'), ';') FROM "
          "(SELECT * FROM candidates ORDER BY id)",
          "SELECT group_concat(id || '|' || path || '|' || IFNULL(checksum, '-') || '|' || role, "
          "';') FROM (SELECT * FROM media_items ORDER BY id)",
          "SELECT group_concat(id || '|' || text, ';') FROM (SELECT * FROM document_blocks "
          "ORDER BY id)",
          "SELECT group_concat(block_id || '|' || candidate_id, ';') FROM (SELECT * FROM "
          "block_owners ORDER BY block_id, candidate_id)",
          "SELECT group_concat(candidate_id || '|' || key || '|' || value_json, ';') FROM "
          "(SELECT * FROM attribute_values ORDER BY candidate_id, key)"})
      out += store::testing::text_of(conn(), sql) + "\n";
    return out;
  }
  // The newest command's stored inverse applied in one transaction, as undo applies it.
  void undo_newest() {
    // The log row stays after the undo, so a second call would apply the same inverse again. A
    // failing ASSERT leaves only this helper, and the caller still goes on to its own checks.
    const auto inverse = command::Command::from_json(store::testing::text_of(
        conn(), "SELECT inverse_json FROM command_log ORDER BY seq DESC LIMIT 1"));
    ASSERT_TRUE(inverse) << inverse.error().message();
    auto transaction = store::sqlite::Transaction::begin(conn());
    ASSERT_TRUE(transaction);
    auto ok = command::execute::apply(store(), "d", *inverse);
    ASSERT_TRUE(ok) << ok.error().message();
    ASSERT_TRUE(transaction->commit());
  }

  ingest::testing::ScratchFolder folder_;
};

// An edited file is matched to the candidate it already has, so the count stays at three and only
// the checksum moves on.
TEST_F(FolderImport, PicturesTwiceThenOneEdited) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    folder_.write(name, std::string("jpeg ") + name);
  EXPECT_EQ(counts(import(kFlat)), "created 3 unchanged 0 updated 0 needs 0");
  ASSERT_EQ(candidates().size(), 3u);
  const auto logged = history();

  EXPECT_EQ(counts(import(kFlat)), "created 0 unchanged 3 updated 0 needs 0");
  EXPECT_EQ(history(), logged);

  folder_.write("b.jpg", "another picture altogether, longer");
  EXPECT_EQ(counts(import(kFlat)), "created 0 unchanged 2 updated 1 needs 0");
  EXPECT_EQ(history(), logged + 1);
  const auto all = candidates();
  ASSERT_EQ(all.size(), 3u);
  // The expected fingerprint comes from a fresh scan of that one file, independent of what the
  // import reported.
  auto scan = ingest::scan_folder(folder_ / "b.jpg");
  ASSERT_TRUE(scan);
  auto found = store::Media(store()).media_at_path("d", (folder_ / "b.jpg").string());
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->checksum, scan->files.at(0).fingerprint);
}

// Files group by the top folder they lie under, however deep: a/b/y.jpg joins "a". It is scanned
// before a/x.jpg and so becomes the primary item. z.jpg lies in no subfolder and is counted under
// needs.
TEST_F(FolderImport, FoldersAndStemsGroup) {
  folder_.write("a/x.jpg", "x");
  folder_.write("a/b/y.jpg", "y");
  folder_.write("z.jpg", "z");
  EXPECT_EQ(counts(import(kFolders)), "created 1 unchanged 0 updated 0 needs 1");
  auto all = candidates();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].title, "a");
  EXPECT_EQ(media(all[0]), (std::vector<std::string>{"y.jpg PRIMARY", "x.jpg CONTEXT"}));
}

// Stems are compared trimmed and without regard to case, so three spellings make one candidate.
// The stem of " .jpg" is empty once trimmed, so that file cannot be grouped and is counted under
// needs.
TEST_F(FolderImport, StemsGroupAcrossCaseAndSpace) {
  folder_.write("Villa Rosa.jpg", "picture");
  folder_.write("villa rosa.mp3", "not really a song");
  folder_.write("VILLA ROSA .txt", "Sea view.");
  folder_.write(" .jpg", "no stem");
  EXPECT_EQ(counts(import(kStems)), "created 1 unchanged 0 updated 0 needs 1");
  auto all = candidates();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].title, "VILLA ROSA");  // the first file in scan order
  EXPECT_EQ(all[0].content, "Sea view.");
  // The text file comes first in the scan but gives the content and no media item, so the primary
  // role goes to the first file after it.
  EXPECT_EQ(media(all[0]),
            (std::vector<std::string>{"Villa Rosa.jpg PRIMARY", "villa rosa.mp3 CONTEXT"}));
}

// a.jpg sorts before m.jpg and takes over the primary role, but it is placed after it: stored
// positions stay and only the roles change.
TEST_F(FolderImport, NewFirstFileBecomesPrimary) {
  folder_.write("house/m.jpg", "m");
  import(kFolders);
  folder_.write("house/a.jpg", "a");
  // In a grouped layout unchanged counts files, here m.jpg. The file added to an existing
  // candidate appears in none of the four counts until the next import, which finds 2 unchanged.
  EXPECT_EQ(counts(import(kFolders)), "created 0 unchanged 1 updated 0 needs 0");
  auto all = candidates();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(media(all[0]), (std::vector<std::string>{"m.jpg CONTEXT", "a.jpg PRIMARY"}));
  EXPECT_EQ(counts(import(kFolders)), "created 0 unchanged 2 updated 0 needs 0");
}

// A text file leaves no media item whose path could be looked up, yet after an edit it must still
// find its candidate. Otherwise each edit would add another one.
TEST_F(FolderImport, FlatTextFileEditedIsUpdatedNotAddedAgain) {
  folder_.write("notes.txt", "Villa Rosa\n\nSea view from every room.");
  EXPECT_EQ(counts(import(kFlat)), "created 1 unchanged 0 updated 0 needs 0");
  EXPECT_EQ(counts(import(kFlat)), "created 0 unchanged 1 updated 0 needs 0");
  folder_.write("notes.txt", "Villa Rosa\n\nGarden view now.");
  EXPECT_EQ(counts(import(kFlat)), "created 0 unchanged 0 updated 1 needs 0");
  auto all = candidates();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].content, "Villa Rosa\n\nGarden view now.");
  EXPECT_TRUE(all[0].media.empty());
}

TEST_F(FolderImport, UndoPutsTheWorkspaceBack) {
  folder_.write("house/m.jpg", "m");
  folder_.write("house/notes.txt", "Villa Rosa\n\nSea view.");
  folder_.write("barn/b.jpg", "b");
  import(kFolders);
  // Taken after a first import, so the undo has to restore earlier values and not merely empty the
  // tables.
  const auto before = snapshot();
  // The second import adds a file to a known group, edits a picture and a text, and brings a new
  // group. All of it is one command, so one inverse must take it all back.
  folder_.write("house/a.jpg", "a");
  folder_.write("house/m.jpg", "m edited");
  folder_.write("house/notes.txt", "Villa Rosa\n\nGarden view.");
  folder_.write("shed/s.jpg", "s");
  EXPECT_EQ(counts(import(kFolders)), "created 1 unchanged 1 updated 1 needs 0");
  // Without this check an import that wrote nothing would let the undo comparison pass for no
  // reason.
  ASSERT_NE(snapshot(), before);
  undo_newest();
  EXPECT_EQ(snapshot(), before);
}

// An empty folder logs no command. In the second part the picture is created and the two documents
// are counted under needs. ".hidden" and "Thumbs.db" appear only in skipped_hidden, the latter
// recognised by its name as it has no leading dot.
TEST_F(FolderImport, SourcesAndEmptyFolder) {
  EXPECT_EQ(counts(import(kFlat)), "created 0 unchanged 0 updated 0 needs 0");
  EXPECT_EQ(history(), 0);
  folder_.write("p.jpg", "p");
  folder_.write("a.pdf", "not a pdf");
  folder_.write("b.docx", "not a docx");
  folder_.write(".hidden", "h");
  folder_.write("Thumbs.db", "t");
  const auto r = import({Layout::Flat, ingest::Treatment::Sources});
  EXPECT_EQ(counts(r), "created 1 unchanged 0 updated 0 needs 2");
  EXPECT_EQ(r.skipped_hidden, 2u);
}

}  // namespace
}  // namespace parimonde::desktop::importing
