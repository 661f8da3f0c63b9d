// Received files against a real host on loopback whose answers about pieces a script writes:
// fetching a file to disk in pieces, and opening received material with a launcher that
// records what it was handed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/desktop/commands/testing/nodes.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/download.hpp"
#include "apps/desktop/joining/open.hpp"
#include "apps/desktop/joining/names.hpp"
#include "apps/desktop/joining/next.hpp"
#include "apps/desktop/joining/session_folder.hpp"
#include "apps/desktop/joining/tests/temporary_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using comparators::Sense;
using comparators::serve::Ask;
using comparators::serve::Holding;
using Reply = comparators::serve::Reply;
using ingest::chunks::Chunked;
using ingest::chunks::Piece;
using testing::base64_of;
using testing::hex_of;
using testing::HostNode;
using testing::Logged;
using testing::Node;

// The same length and seed give the same bytes, so hashes and offsets repeat from run to run. The
// first two bytes are 7 and 138 for seed 1, and 14 and 145 for seed 2. The i / 97 term keeps the
// pattern from simply repeating every 256 bytes.
std::string filled(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + i / 97) & 0xFF);
  return out;
}
// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, as an empty file does.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// Keeps the permission bits with the set-id and sticky bits. The mask lets at most 07777 through,
// so 0xFFFF for a failed stat cannot equal a real mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// A file the host describes as `parts` in order (a part may repeat), and how it answers.
struct Served {
  std::vector<std::string> parts;
  std::string content() const {
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
  }
  // A piece carries its hash and size but no offset; the offset follows from the sizes before it.
  // Parts of 20000, 30000 and 25000 bytes therefore start at 0, 20000 and 50000.
  Chunked chunked() const {
    Chunked c{hex_of(content()), content().size(), {}};
    for (const auto& p : parts) c.pieces.push_back(Piece{hex_of(p), static_cast<std::uint32_t>(p.size())});
    return c;
  }
};

class Files : public ::testing::Test {
 protected:
  // Two candidates give the decision a pair to compare, which SetUp needs for its first
  // comparison.
  Files() {
    host.add_decision("dec-1", "Coffee");
    for (const char* c : {"c-1", "c-2"}) host.add_text_candidate("dec-1", c, std::string("on ") + c);
    host.offer("dec-1", "Coffee");
  }
  // These steps are here and not in the constructor because a fatal assertion returns from its
  // function, which a constructor does not allow. Joining comes first, then the comparison, which
  // puts in Ann's hands the lease that fetch and side read.
  void SetUp() override {
    ASSERT_TRUE(testing::joined(ann, host, "dec-1").starts_with(R"(ok {"state":"in")"));
    ASSERT_TRUE(ann.call("next_comparison").starts_with(R"(ok {"state":"comparison")"));
    // Drops the asks made while joining, so that a test's log starts with its own.
    host.logged->forget();
  }

  // The host answers "pieces" with `listed` and each "piece" from `served`, unless `piece`
  // says otherwise for that offset; every offset asked is logged.
  using PieceScript = std::function<std::optional<Reply>(std::uint64_t at, const Reply& sound)>;
  // Each call replaces the script before it, which is how a test lets a host fail first and then
  // answer soundly. The content and list are copied into the script, because it is still called
  // after this function has returned.
  void serve(const Served& served, std::optional<Chunked> listed = std::nullopt,
             PieceScript piece = {}) {
    const std::string content = served.content();
    const Chunked chunked = listed ? *listed : served.chunked();
    host.logged->script([this, content, chunked, piece](const Ask& ask) -> std::optional<Reply> {
      if (std::holds_alternative<Ask::Pieces>(ask.kind)) return Reply{Reply::Pieces{chunked}};
      if (const auto* p = std::get_if<Ask::Piece>(&ask.kind)) {
        {
          // The lock is held just for the log entry, and is released before the piece script runs.
          std::lock_guard lock(asked_mutex);
          asked.push_back(p->at);
        }
        // Built from the ask's own hash, offset and length, so the sound answer always echoes what
        // was asked. The piece script receives it and may return an altered copy.
        const Reply sound{Reply::Piece{p->hash, p->at, base64_of(content.substr(p->at, p->length))}};
        if (piece)
          if (auto other = piece(p->at, sound)) return other;
        return sound;
      }
      return std::nullopt;
    });
  }
  // Takes the log and leaves it empty, so each check covers the offsets asked since the last one.
  std::vector<std::uint64_t> taken_asked() {
    std::lock_guard lock(asked_mutex);
    return std::exchange(asked, {});
  }

  // Lists the file among the holdings of Ann's pair as well as returning it. The key is the hash
  // of the content, so two names for the same bytes would share one entry.
  Holding holding_of(const Served& served, std::string called = "report.pdf") {
    const std::string content = served.content();
    Holding h{hex_of(content), content.size(), std::move(called), Sense::Files};
    (*ann.joining->holdings.lock())->insert_or_assign(h.hash, h);
    return h;
  }
  fs::path target_of(const Holding& h) {
    return *joining::place_for(*ann.joining, h.hash, h.called);
  }
  // The connection, lease and session are read afresh on each call. Ann must be joined and have a
  // pair in hand, or there is nothing to dereference here.
  joining::Result<void> fetch(const Holding& h) {
    const auto connection = *joining::connection(*ann.joining);
    const std::string lease = (*ann.joining->lease.lock().value())->id;
    return joining::fetch_to_disk(*ann.joining, *connection, h, lease, target_of(h),
                                  ann.joining->session.load());
  }
  // The record of the offsets already on disk, found by content hash. No record at all is nullopt,
  // which the tests tell apart from a record with nothing in it.
  std::optional<std::set<std::uint64_t>> kept(const Holding& h) {
    auto pieces = ann.joining->pieces.lock();
    const auto it = (*pieces)->find(h.hash);
    if (it == (*pieces)->end()) return std::nullopt;
    return it->second;
  }
  // The suffix is added to the whole name and does not replace the extension: report.pdf becomes
  // report.pdf.part.
  static fs::path part_of(const fs::path& target) { return target.string() + ".part"; }

  // Session folders are made in here, and go with it.
  joining::testing::TemporaryFolder temporary;
  // Members are destroyed in reverse order, so both nodes are gone before the temporary folder
  // declared above them is removed.
  HostNode host{"Hana", "inst-hana", "127.0.71.1"};
  Node ann{"Ann", "inst-ann", "127.0.71.2"};
  std::mutex asked_mutex;
  std::vector<std::uint64_t> asked;
};

// The three lengths differ, so an offset identifies its piece: A, B and C in order start at 0,
// 20000 and 50000 and end at 75000.
const std::string kA = filled(20000, 1);
const std::string kB = filled(30000, 2);
const std::string kC = filled(25000, 3);

// ---- fetching to disk ----

TEST_F(Files, AnEmptyFileIsPlacedAfterItsChunkListAlone) {
  // The inner braces are an empty list of parts: the content is empty and its chunk list has no
  // pieces.
  const Served empty{{}};
  serve(empty);
  const Holding h = holding_of(empty);
  ASSERT_TRUE(fetch(h)) << fetch(h).error().message();
  EXPECT_TRUE(taken_asked().empty());
  EXPECT_EQ(read_file(target_of(h)), "");
  EXPECT_FALSE(fs::exists(part_of(target_of(h))));
  // The list is asked for even when the size is known to be 0, and nothing is asked after it.
  EXPECT_EQ(host.logged->lines(), std::vector<std::string>{"pieces"});
}

TEST_F(Files, AWholeFileArrivesOwnerOnlyWithItsRecordGone) {
  const Served file{{kA, kB, kC}};
  serve(file);
  const Holding h = holding_of(file);
  ASSERT_TRUE(fetch(h));
  // Pieces are asked for in file order, each once.
  EXPECT_EQ(taken_asked(), (std::vector<std::uint64_t>{0, 20000, 50000}));
  EXPECT_EQ(read_file(target_of(h)), file.content());
  EXPECT_EQ(mode_of(target_of(h)), 0600u);
  EXPECT_FALSE(fs::exists(part_of(target_of(h))));
  EXPECT_FALSE(kept(h));
}

// The first part appears at 0 and again at 20000 under one hash. A resumed fetch skips a piece
// only when all its offsets are written, so a refusal at 20000 means that 0 is asked for again
// too, although it is on record.
TEST_F(Files, APieceAtTwoOffsetsIsAskedAtBothUntilBothAreWritten) {
  const Served file{{kA, kA, kB}};
  serve(file, std::nullopt, [](std::uint64_t at, const Reply&) -> std::optional<Reply> {
    if (at == 20000) return Reply{Reply::Refused{"not now"}};
    return std::nullopt;
  });
  const Holding h = holding_of(file);
  const auto first = fetch(h);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), joining::stopped_arriving("the host refused: not now"));
  EXPECT_EQ(taken_asked(), (std::vector<std::uint64_t>{0, 20000}));
  // Progress is recorded by offset: the copy at 0 counts as written, and the equal bytes due at
  // 20000 do not.
  EXPECT_EQ(kept(h), (std::set<std::uint64_t>{0}));

  serve(file);
  ASSERT_TRUE(fetch(h));
  EXPECT_EQ(taken_asked(), (std::vector<std::uint64_t>{0, 20000, 40000}));
  EXPECT_EQ(read_file(target_of(h)), file.content());
}

TEST_F(Files, ACutDownloadResumesWithOnlyTheMissingPieces) {
  const Served file{{kA, kB, kC}};
  // The host drops the connection when asked for the last piece.
  serve(file, std::nullopt, [](std::uint64_t at, const Reply&) -> std::optional<Reply> {
    if (at == 50000) throw std::runtime_error("cut");
    return std::nullopt;
  });
  const Holding h = holding_of(file);
  const auto first = fetch(h);
  ASSERT_FALSE(first);
  // The text between these two ends is the connection's own error, which the test leaves open.
  EXPECT_TRUE(first.error().message().starts_with(
      "The file stopped arriving part way (could not reach the host: "))
      << first.error().message();
  EXPECT_TRUE(first.error().message().ends_with(
      "). Press Open again to continue from where it stopped."));
  EXPECT_EQ(kept(h), (std::set<std::uint64_t>{0, 20000}));
  EXPECT_TRUE(fs::exists(part_of(target_of(h))));
  EXPECT_EQ(mode_of(part_of(target_of(h))), 0600u);
  // Empties the log of the first attempt, so that the check below sees just the resumed one.
  taken_asked();

  serve(file);
  ASSERT_TRUE(fetch(h));
  // The bytes at 0 and 20000 come from the part file, so one ask completes the 75000 bytes.
  EXPECT_EQ(taken_asked(), std::vector<std::uint64_t>{50000});
  EXPECT_EQ(read_file(target_of(h)), file.content());
}

TEST_F(Files, APartialCopyDeletedOrAlteredMeansEveryPieceAgain) {
  const Served file{{kA, kB, kC}};
  const Holding h = holding_of(file);
  const auto stop_at_last = [](std::uint64_t at, const Reply&) -> std::optional<Reply> {
    if (at == 50000) return Reply{Reply::Refused{"not now"}};
    return std::nullopt;
  };
  // Deleted by hand: the record is ignored.
  serve(file, std::nullopt, stop_at_last);
  // Stopping at the last piece leaves a part file and a record of 0 and 20000, the starting point
  // for both halves of this test.
  ASSERT_FALSE(fetch(h));
  fs::remove(part_of(target_of(h)));
  taken_asked();
  serve(file);
  ASSERT_TRUE(fetch(h));
  EXPECT_EQ(taken_asked(), (std::vector<std::uint64_t>{0, 20000, 50000}));
  // Removes the finished copy, so that the second half starts with no file in place.
  fs::remove(target_of(h));

  // Altered by hand: the finished copy does not hash to the content, and goes.
  serve(file, std::nullopt, stop_at_last);
  ASSERT_FALSE(fetch(h));
  {
    // Opening for both reading and writing keeps the existing bytes; writing alone would truncate
    // the file.
    std::fstream part(part_of(target_of(h)), std::ios::binary | std::ios::in | std::ios::out);
    // Byte 5 lies in the piece at 0, which is on record and will not be asked for again. It was
    // 0x96, from (5 * 131 + 7) & 0xFF, so 0x7f is a real change.
    part.seekp(5);
    part.put('\x7f');
  }
  taken_asked();
  serve(file);
  const auto altered = fetch(h);
  ASSERT_FALSE(altered);
  EXPECT_EQ(altered.error().message(), joining::kArrivedIncomplete);
  // The altered piece was not fetched again, so the damage shows only when the whole file is
  // hashed at the end.
  EXPECT_EQ(taken_asked(), std::vector<std::uint64_t>{50000});
  // The part file and the record go together. If either stayed, the next attempt would build on
  // bytes known to be wrong.
  EXPECT_FALSE(fs::exists(part_of(target_of(h))));
  EXPECT_FALSE(kept(h));
  ASSERT_TRUE(fetch(h));
  EXPECT_EQ(taken_asked(), (std::vector<std::uint64_t>{0, 20000, 50000}));
  EXPECT_EQ(read_file(target_of(h)), file.content());
}

TEST_F(Files, APieceSentForAnotherOffsetStopsWithTheEarlierPiecesKept) {
  const Served file{{kA, kB, kC}};
  serve(file, std::nullopt, [](std::uint64_t at, const Reply& sound) -> std::optional<Reply> {
    if (at != 20000) return std::nullopt;
    // The hash and the bytes stay right and only the offset is changed, so this fails on the
    // offset check alone.
    Reply moved = sound;
    std::get<Reply::Piece>(moved.kind).at = 7;
    return moved;
  });
  const Holding h = holding_of(file);
  const auto stopped = fetch(h);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(),
            joining::stopped_arriving("the host said something unexpected: asked for the piece "
                                      "at 20000 and was sent the one at 7"));
  // The piece that arrived before the bad answer stays on record, and a later fetch can go on from
  // it.
  EXPECT_EQ(kept(h), (std::set<std::uint64_t>{0}));
}

TEST_F(Files, AChunkListUnlikeThePairsHoldingWritesNothing) {
  const Served file{{kA, kB}};
  const Holding h = holding_of(file);
  Chunked other_size = file.chunked();
  // The list says 50001 bytes where the holding says 50000, while its pieces and whole hash still
  // agree.
  other_size.size += 1;
  Chunked other_whole = file.chunked();
  other_whole.whole = hex_of("something else");
  // One piece as long as the whole file, which is longer than any piece the host cuts.
  const Served whole{{kA + kB + kC + filled(200000, 4)}};
  const Holding long_holding = holding_of(whole, "long.pdf");
  struct Case {
    const char* what;
    Holding holding;
    Chunked listed;
  };
  for (const Case& c : {Case{"another size", h, other_size}, Case{"another whole", h, other_whole},
                        Case{"a piece too long", long_holding, whole.chunked()}}) {
    SCOPED_TRACE(c.what);
    serve(file, c.listed);
    // The log is emptied for each case, so the single "pieces" expected below belongs to this
    // case.
    host.logged->forget();
    const auto refused = fetch(c.holding);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), joining::kDescribedDifferently);
    EXPECT_FALSE(fs::exists(part_of(target_of(c.holding))));
    // The list is judged before any piece is asked for, so a refused list costs one ask and leaves
    // no part file.
    EXPECT_EQ(host.logged->lines(), std::vector<std::string>{"pieces"});
  }
}

// ---- a pair's evidence ----

class Evidence : public Files {
 protected:
  // The host sends `holdings` as c-1's evidence and each one's bytes from `contents` as a
  // blob, except those `withheld` with that reason.
  void serve_evidence(std::vector<Holding> holdings, std::map<std::string, std::string> contents,
                      std::string of = "c-1", std::map<std::string, std::string> withheld = {}) {
    // The script copies its arguments, since it runs after this function has returned.
    host.logged->script([=](const Ask& ask) -> std::optional<Reply> {
      if (std::holds_alternative<Ask::Evidence>(ask.kind))
        return Reply{Reply::Evidence{of, {}, support::json::Value(), holdings}};
      if (const auto* b = std::get_if<Ask::Blob>(&ask.kind)) {
        // Withheld hashes are looked up first, so they need no entry in the contents. A blob found
        // in neither map makes at() throw, and the ask fails.
        if (withheld.contains(b->hash)) return Reply{Reply::Refused{withheld.at(b->hash)}};
        return Reply{Reply::Blob{b->hash, base64_of(contents.at(b->hash))}};
      }
      return std::nullopt;
    });
  }
  // Asks for c-1 whatever the script sends, so a script that answers for another candidate
  // produces a mismatch. The session is the caller's number, to be compared with the current one.
  joining::Result<joining::Sided> side(joining::Transfers& transfers,
                                       std::uint64_t session) {
    const auto connection = *joining::connection(*ann.joining);
    const std::string lease = (*ann.joining->lease.lock().value())->id;
    return joining::evidence(*ann.joining, session, *connection, lease, "c-1", *ann.gathered, {},
                             transfers);
  }
  joining::Result<joining::Sided> side(joining::Transfers& transfers) {
    return side(transfers, ann.joining->session.load());
  }
  // Counts the blob asks and then empties the whole log, so a second call counts only what came
  // after the first.
  std::size_t blobs_asked() {
    std::size_t n = 0;
    for (const auto& line : host.logged->lines()) n += line == "blob";
    host.logged->forget();
    return n;
  }
};

TEST_F(Evidence, EachPieceHasItsMediaTypeAndOnlyWhatIsDrawnIsFetched) {
  struct Case {
    const char* called;
    Sense sense;
    const char* type;  // of the data address; none for FILES
    bool runs;
  };
  const std::vector<Case> cases = {
      {"Scan.JPG", Sense::Image, "image/jpeg", false}, {"scan.tiff", Sense::Image, "image/*", false},
      {"notes", Sense::Text, "text/plain", false},     {"clip.m4v", Sense::Video, "video/mp4", false},
      {"page.html", Sense::Text, "text/plain", false}, {"page.html", Sense::Files, nullptr, true},
      {"README", Sense::Files, nullptr, false},
  };
  std::vector<Holding> holdings;
  std::map<std::string, std::string> contents;
  std::uint64_t drawn = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The number makes each content, and so each hash, different; equal contents would share one
    // cache entry and upset the counts.
    const std::string content = "content " + std::to_string(i);
    holdings.push_back(Holding{hex_of(content), content.size(), cases[i].called, cases[i].sense});
    contents[hex_of(content)] = content;
    if (cases[i].type) drawn += content.size();
  }
  serve_evidence(holdings, contents);
  joining::Transfers transfers;
  const auto sided = side(transfers);
  ASSERT_TRUE(sided) << sided.error().message();
  ASSERT_EQ(sided->material.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].called);
    const auto& m = sided->material[i];
    EXPECT_EQ(m.runs, cases[i].runs);
    // A piece with no type is left for opening: it has no source, and its bytes are not fetched.
    EXPECT_EQ(m.on_open, cases[i].type == nullptr);
    EXPECT_FALSE(m.already_held);
    if (cases[i].type) {
      EXPECT_EQ(m.source, "data:" + std::string(cases[i].type) + ";base64," +
                              base64_of(contents[m.key]));
    } else {
      EXPECT_EQ(m.source, std::nullopt);
    }
  }
  // Five of the seven cases are drawn and each content is 9 bytes, so 45 bytes are fetched by five
  // blob asks.
  EXPECT_EQ(transfers.fetched, drawn);
  EXPECT_EQ(transfers.from_peers, 0u);
  EXPECT_EQ(blobs_asked(), 5u);

  // Cached from the earlier call: nothing moves.
  joining::Transfers again;
  const auto cached = side(again);
  ASSERT_TRUE(cached);
  EXPECT_EQ(again.fetched, 0u);
  EXPECT_EQ(blobs_asked(), 0u);
  // The first call reported this same piece as not held; now the cache has it, and the source is
  // still given.
  EXPECT_TRUE(cached->material[0].already_held);
  EXPECT_TRUE(cached->material[0].source);
}

TEST_F(Evidence, LocalCopiesAreReadWhenUnchangedAndFilesOnlyMarkedAsHeld) {
  const std::string same = "a picture", changed = "a sound", document = "a document";
  const std::vector<Holding> holdings = {
      Holding{hex_of(same), same.size(), "same.png", Sense::Image},
      Holding{hex_of(changed), changed.size(), "changed.wav", Sense::Audio},
      Holding{hex_of(document), document.size(), "doc.pdf", Sense::Files}};
  // The copy is registered under the holding's hash whatever is written to it, which lets a test
  // plant a local file that no longer matches.
  const auto local = [&](const std::string& name, const std::string& content, const Holding& h) {
    const fs::path p = ann.folder() / name;
    std::ofstream(p, std::ios::binary) << content;
    (*ann.gathered->found_here.lock())->insert_or_assign(h.hash, gathering::Here{p, "m-here"});
  };
  local("same.png", same, holdings[0]);
  local("changed.wav", "since changed", holdings[1]);
  local("doc.pdf", document, holdings[2]);
  // The document has no entry here, so a fetch of it would fail the side instead of passing
  // unnoticed.
  serve_evidence(holdings, {{hex_of(same), same}, {hex_of(changed), changed}});
  joining::Transfers transfers;
  const auto sided = side(transfers);
  ASSERT_TRUE(sided) << sided.error().message();
  // Only the changed sound is fetched, 7 bytes. The picture is read from disk, and the document is
  // marked as held without a source.
  EXPECT_EQ(transfers.fetched, changed.size());
  EXPECT_EQ(blobs_asked(), 1u);
  EXPECT_TRUE(sided->material[0].already_held);
  EXPECT_TRUE(sided->material[0].source);
  EXPECT_FALSE(sided->material[1].already_held);
  EXPECT_TRUE(sided->material[1].source);
  EXPECT_TRUE(sided->material[2].already_held);
  EXPECT_FALSE(sided->material[2].source);
}

TEST_F(Evidence, WithheldContentLeavesNoSourceAndOtherFailuresFailTheSide) {
  const std::string big = "large";
  const std::vector<Holding> holdings = {Holding{hex_of(big), big.size(), "big.png", Sense::Image}};
  // This refusal reason is the one that is tolerated: the side succeeds and the piece merely lacks
  // a source.
  serve_evidence(holdings, {}, "c-1",
                 {{hex_of(big), "that file is too large to send whole; ask for it in pieces"}});
  joining::Transfers transfers;
  const auto sided = side(transfers);
  ASSERT_TRUE(sided) << sided.error().message();
  EXPECT_FALSE(sided->material[0].source);
  EXPECT_FALSE(sided->material[0].already_held);

  // The same blob refused for another reason fails the whole side, and the host's words are passed
  // on.
  serve_evidence(holdings, {}, "c-1", {{hex_of(big), "no such lease"}});
  const auto refused = side(transfers);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the host refused: no such lease");

  // The blob could be served this time, so what fails is the evidence naming c-9 where c-1 was
  // asked for.
  serve_evidence(holdings, {{hex_of(big), big}}, "c-9");
  const auto other = side(transfers);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(),
            "the host said something unexpected: asked for the evidence of c-1 and was sent c-9's");
}

TEST_F(Evidence, ALeaveDuringADownloadCachesNothing) {
  const std::string content = "arrives late";
  const Holding h{hex_of(content), content.size(), "late.png", Sense::Image};
  // The side was started with the session number read before the call. Raising the number while
  // the blob is being answered makes the two differ by the time the bytes arrive.
  host.logged->script([&](const Ask& ask) -> std::optional<Reply> {
    if (std::holds_alternative<Ask::Evidence>(ask.kind))
      return Reply{Reply::Evidence{"c-1", {}, support::json::Value(), {h}}};
    if (std::holds_alternative<Ask::Blob>(ask.kind)) {
      // The judge lets the session go while the bytes are on their way.
      ann.joining->session.fetch_add(1);
      return Reply{Reply::Blob{h.hash, base64_of(content)}};
    }
    return std::nullopt;
  });
  joining::Transfers transfers;
  const auto sided = side(transfers);
  ASSERT_FALSE(sided);
  EXPECT_EQ(sided.error().message(), joining::kNotJoined);
  // The bytes did arrive, as the one blob ask shows, but they are neither kept in the cache nor
  // counted as fetched.
  EXPECT_FALSE((*ann.joining->held.lock())->order_of(h.hash));
  EXPECT_EQ(transfers.fetched, 0u);
  EXPECT_EQ(blobs_asked(), 1u);
}

// ---- opening ----

class Opening : public Files {
 protected:
  // The path is recorded even when the launch is set to fail, so the list holds attempts and not
  // successes. The launcher refers to the fixture and must not outlive it.
  joining::Launch recorder() {
    return [this](const fs::path& p) -> support::Result<void, std::string> {
      std::lock_guard lock(asked_mutex);
      launched.push_back(p);
      if (launch_fails) return std::unexpected(std::string("no application is registered for it"));
      return {};
    };
  }
  // Calls the opening function directly with the recording launcher, without passing through the
  // command.
  joining::Result<void> open(const std::string& key, const std::string& called) {
    return joining::open_joined_material(*ann.joining, *ann.gathered, recorder(), key, called);
  }
  // Content that the judge holds in its cache, listed as a holding of the pair.
  std::string held(const std::string& content, const std::string& called,
                   bool listed = true) {
    // The key is the content's own hash, so the cached bytes match the key they are opened by.
    const std::string key = hex_of(content);
    (*ann.joining->held.lock())->insert(key, std::make_shared<const std::string>(content));
    if (listed)
      (*ann.joining->holdings.lock())
          ->insert_or_assign(key, Holding{key, content.size(), called, Sense::Files});
    return key;
  }
  // The session folder is made when something is first placed, so its absence shows that an open
  // was refused before that.
  bool folder_made() { return (*ann.joining->folder.lock())->has_value(); }

  std::vector<fs::path> launched;
  bool launch_fails = false;
};

TEST_F(Opening, ARunnableNameIsRefusedBeforeAnythingIsPlaced) {
  for (const char* name : {"setup.exe", "install.sh", "archive.tar.gz", ".bashrc"}) {
    SCOPED_TRACE(name);
    // The bytes are held and listed under this very name, so nothing but the name can be the
    // reason for the refusal.
    const auto refused = open(held("bytes of " + std::string(name), name), name);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), joining::kRunsPrograms);
  }
  EXPECT_FALSE(folder_made());
  EXPECT_TRUE(launched.empty());
}

TEST_F(Opening, ReadmeIsHandedOverByWhatItHolds) {
  struct Case {
    const char* what;
    std::string content;
    bool opened;
  };
  // README has no extension to judge by, so its first bytes decide. The program's header is given
  // with its length, 8, because it contains zero bytes that would end a plain C string early.
  for (const Case& c : {Case{"text", "Read me first.\n", true},
                        Case{"a program", std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + filled(200, 5), false},
                        Case{"a script", "#!/bin/sh\necho hi\n", false},
                        Case{"any interpreter line", "#!x\nrun\n", false}}) {
    SCOPED_TRACE(c.what);
    // The list is cleared for each case, so its size is 1 or 0 for that case alone.
    launched.clear();
    const auto opened = open(held(c.content, "README"), "README");
    EXPECT_EQ(opened.has_value(), c.opened) << (opened ? "" : opened.error().message());
    if (!opened) {
      EXPECT_EQ(opened.error().message(), joining::kRunsPrograms);
    }
    EXPECT_EQ(launched.size(), c.opened ? 1u : 0u);
  }
}

TEST_F(Opening, HeldBytesArePlacedOnceOwnerOnlyAndOpenAfterThePairMovedOn) {
  const std::string content = "%PDF-1.4\n" + filled(3000, 6);
  const std::string key = held(content, "Report.PDF");
  ASSERT_TRUE(open(key, "Report.PDF"));
  ASSERT_EQ(launched.size(), 1u);
  // The name on disk is derived from the key and the received name together, and is not the
  // received name as it stands.
  EXPECT_EQ(launched[0].filename().string(), joining::placed_name(key, "Report.PDF"));
  EXPECT_EQ(read_file(launched[0]), content);
  EXPECT_EQ(mode_of(launched[0]), 0600u);

  // The pair moved on and the cache let the bytes go: the placed file still opens.
  (*ann.joining->holdings.lock())->clear();
  (*ann.joining->held.lock())->clear();
  ASSERT_TRUE(open(key, "Report.PDF"));
  ASSERT_EQ(launched.size(), 2u);
  // The second open hands over the same path, so the file was found where it had been placed and
  // not placed again.
  EXPECT_EQ(launched[1], launched[0]);
  // Neither open asked the host anything: the first took the bytes from the cache, the second from
  // the folder.
  EXPECT_TRUE(host.logged->lines().empty());

  // Neither placed, held nor of the pair.
  const auto unknown = open(hex_of("other"), "other.pdf");
  ASSERT_FALSE(unknown);
  // With no placed file, cached bytes or listing for the key there is nothing to open and nothing
  // to ask the host for.
  EXPECT_EQ(unknown.error().message(), joining::kNotInSession);
  // Held from an earlier pair, no longer listed: still opens.
  EXPECT_TRUE(open(held("earlier", "earlier.txt", false), "earlier.txt"));
}

TEST_F(Opening, ALocalCopyCountsOnlyWhenItsContentMatches) {
  const Served file{{kA, kB}};
  const Holding h = holding_of(file, "scan.pdf");
  const fs::path local = ann.folder() / "scan.pdf";
  // These bytes do not hash to the holding's key, so the local copy must be passed over and the
  // file downloaded.
  std::ofstream(local, std::ios::binary) << "changed since it was listed";
  (*ann.gathered->found_here.lock())->insert_or_assign(h.hash, gathering::Here{local, "m-here"});
  serve(file);
  ASSERT_TRUE(open(h.hash, h.called));
  EXPECT_EQ(read_file(launched.at(0)), file.content());
  EXPECT_EQ(taken_asked(), (std::vector<std::uint64_t>{0, 20000}));
  // The trial copy of the local file is removed once it proves not to match.
  EXPECT_FALSE(fs::exists(launched[0].string() + ".local"));

  // A matching copy is taken, with no download; its execute bits go along, so a program
  // under a name without an extension is still refused.
  const std::string text = "plain words";
  const fs::path program = ann.folder() / "tool";
  std::ofstream(program, std::ios::binary) << text;
  // Owner read, write and execute are 0700 and group execute is 0010, which together give the 0710
  // checked at the end.
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec);
  const Holding tool{hex_of(text), text.size(), "tool", Sense::Files};
  (*ann.joining->holdings.lock())->insert_or_assign(tool.hash, tool);
  (*ann.gathered->found_here.lock())->insert_or_assign(tool.hash, gathering::Here{program, "m-here"});
  const auto refused = open(tool.hash, "tool");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), joining::kRunsPrograms);
  // The refusal came after the matching local copy was taken, so no piece was asked for.
  EXPECT_TRUE(taken_asked().empty());
  const fs::path placed = *joining::place_for(*ann.joining, tool.hash, "tool");
  EXPECT_EQ(read_file(placed), text);
  // The copy stays placed with the mode of its source although it was refused. The plain 0600 of a
  // download would have hidden that it can be executed.
  EXPECT_EQ(mode_of(placed), 0710u);
}

TEST_F(Opening, DownloadsNeedThePairInHandAndALauncherThatStarts) {
  const Served file{{kA}};
  const Holding h = holding_of(file, "notes.txt");
  serve(file);
  // Takes the lease out and keeps it, so it can be put back below. Without a lease, a file that is
  // neither placed nor held cannot be downloaded.
  const auto lease = std::exchange(*ann.joining->lease.lock().value(), std::nullopt);
  const auto no_pair = open(h.hash, h.called);
  ASSERT_FALSE(no_pair);
  EXPECT_EQ(no_pair.error().message(), joining::kNoPairInHand);
  *ann.joining->lease.lock().value() = lease;

  // With the lease back the download succeeds and the launcher then fails, so the error is the
  // launcher's reason after a fixed opening.
  launch_fails = true;
  const auto not_started = open(h.hash, h.called);
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error().message(),
            std::string(joining::kCouldNotOpen) + "no application is registered for it");
  // The file stays placed, so the next open needs nothing of the host.
  launch_fails = false;
  // Discards the offsets asked for by the failed open, so that the check below covers the last
  // open alone.
  taken_asked();
  EXPECT_TRUE(open(h.hash, h.called));
  EXPECT_TRUE(taken_asked().empty());
}

TEST_F(Opening, TheRowAnswersTheBodysSentence) {
  // The key is unknown in both calls, yet this one is refused for its name: the name is judged
  // before the key is looked up. The second call has a harmless name and so gets as far as the
  // key.
  const auto refused = ann.call("open_joined_material", R"({"key":"abc","called":"setup.exe"})");
  EXPECT_EQ(refused, "refused " + std::string(joining::kRunsPrograms));
  const auto unknown = ann.call("open_joined_material", R"({"key":"abc","called":"a.pdf"})");
  EXPECT_EQ(unknown, "refused " + std::string(joining::kNotInSession));
}

}  // namespace
}  // namespace parimonde::desktop::commands
