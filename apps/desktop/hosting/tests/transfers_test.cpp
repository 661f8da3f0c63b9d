/*
 * Tests what a judge holding a lease on two candidates is served and what it is refused. Most
 * tests make a judge with chosen senses, hand it a lease, send asks through the fixture and
 * compare the replies, some also looking under the desks' lock at what the lease noted as pulled.
 * Others check the size limits, the blob handed over as an open file, the reuse of chunk lists and
 * the wait for a place among the whole reads. The `ChunkLists` test needs no host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <future>
#include <thread>

#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"
#include "support/base64.hpp"

namespace parimonde::desktop::hosting::testing {
namespace {

using comparators::serve::Holding;

// Waits, bounded, until `done` holds.
bool eventually(const std::function<bool()>& done) {
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  // `done` is tried again after each sleep before the deadline is looked at, so a condition that
  // comes true during the last sleep still counts.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Each case asks twice for the same evidence, and the noted candidates must still be a single
// entry. The figures case expects no holdings although `c-pic` has a picture, because that sense
// alone fetches no image.
TEST_F(Hosting, EvidenceShowsWhatTheLeasesSensesSeeAndNotesEachCandidateOnce) {
  struct Case {
    const char* what;
    std::vector<Sense> slice;
    const char* candidate;
    const char* body;
    std::vector<std::pair<std::filesystem::path, Sense>> holdings;
  };
  const std::vector<Case> cases{
      {"pictures", {Sense::Image}, "c-pic", "{}", {{picture, Sense::Image}}},
      {"text", {Sense::Text}, "c-doc", R"({"title":"c-doc"})", {{document, Sense::Text}}},
      {"files", {Sense::Files}, "c-other", "{}", {{other, Sense::Files}}},
      {"figures", {Sense::Figures}, "c-pic", R"({"attributes":[]})", {}},
      {"pictures of a candidate without any", {Sense::Image}, "c-other", "{}", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const Judge who = judge("j" + std::to_string(i), c.slice);
    // A lease needs two different candidates: `c-pic` is always one side, and `c-doc` stands in as
    // the other when the case asks about `c-pic` itself. The `std::string` makes this a comparison
    // of text, not of pointers.
    const std::string lease = hand(who, "c-pic", c.candidate == std::string("c-pic") ? "c-doc" : c.candidate);
    for (int twice = 0; twice < 2; ++twice) {
      const Reply reply = ask(Ask::Evidence{lease, c.candidate}, as(who.id));
      const auto* evidence = std::get_if<Reply::Evidence>(&reply.kind);
      ASSERT_TRUE(evidence) << refusal(reply);
      EXPECT_EQ(evidence->of, c.candidate);
      EXPECT_EQ(evidence->slice, c.slice);
      EXPECT_EQ(support::json::write(evidence->body), c.body);
      std::vector<Holding> expected;
      // Hash and size are taken from the file on disk, and the name is the last part of the path
      // only, so a reply that gave the whole path would fail here.
      for (const auto& [path, sense] : c.holdings)
        expected.push_back({hash_of(path), std::filesystem::file_size(path),
                            path.filename().string(), sense});
      EXPECT_EQ(evidence->holdings, expected);
    }
    auto desks = hosted->desks.lock();
    EXPECT_EQ((*desks)->handed.at(lease).pulled.candidates,
              (std::set<std::string, std::less<>>{c.candidate}));
  }
}

// With a good lease, a candidate outside the pair has its own refusal. Another judge, the same
// judge under another decision and an unknown lease all get the same one, so the reply does not
// tell which of them was wrong.
TEST_F(Hosting, EvidenceIsRefusedOutsideTheAskersPair) {
  const Judge who = judge("j1", {Sense::Image});
  const std::string lease = hand(who, "c-pic", "c-doc");
  EXPECT_EQ(refusal(ask(Ask::Evidence{lease, "c-other"}, as("j1"))), kNotOfThePair);
  EXPECT_EQ(refusal(ask(Ask::Evidence{lease, "c-pic"}, as("j2"))), kNoSuchLease);
  EXPECT_EQ(refusal(ask(Ask::Evidence{lease, "c-pic"}, as("j1", "d2"))), kNoSuchLease);
  EXPECT_EQ(refusal(ask(Ask::Evidence{"L-nothing", "c-pic"}, as("j1"))), kNoSuchLease);
}

// Unlike evidence, asks for files have one refusal for a wrong file, a wrong asker and no asker,
// since `material` gives the same empty result for all of them.
TEST_F(Hosting, OnlyTheFilesOfTheLeasedPairThatItsSensesSeeAreServed) {
  const Judge who = judge("j1", {Sense::Image, Sense::Files});
  const std::string lease = hand(who, "c-pic", "c-other");
  struct Case {
    const char* what;
    std::filesystem::path file;
    std::optional<Asker> asker;
    bool served;
  };
  const std::vector<Case> cases{
      {"the left side's picture", picture, as("j1"), true},
      {"the other side's file", other, as("j1"), true},
      {"a candidate's file outside the pair", document, as("j1"), false},
      {"another decision's file", far, as("j1"), false},
      {"the pair's file asked by another judge", other, as("j2"), false},
      {"the pair's file with no asker", other, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hash = hash_of(c.file);
    // The three ways to get at a file must agree on who may have it. The piece asks for four
    // bytes, so the served files must be at least that long.
    for (const Ask::Kind& kind : std::vector<Ask::Kind>{
             Ask::Blob{lease, hash}, Ask::Pieces{lease, hash}, Ask::Piece{lease, hash, 0, 4}}) {
      const Reply reply = ask(kind, c.asker);
      if (c.served)
        EXPECT_FALSE(std::holds_alternative<Reply::Refused>(reply.kind)) << refusal(reply);
      else
        EXPECT_EQ(refusal(reply), kNotPartOfThePair);
    }
  }
  // Each served file was asked for three times and is noted once. The refused asks leave nothing,
  // because they end before `note_pull` is reached.
  auto desks = hosted->desks.lock();
  EXPECT_EQ((*desks)->handed.at(lease).pulled.blobs,
            (std::set<std::string, std::less<>>{hash_of(picture), hash_of(other)}));
}

// What the server asks for: a blob's file left to be read while its answer is written,
// with the same refusals as the whole reply; any other ask answered whole.
TEST_F(Hosting, ABlobIsHandedAsItsFileToBeReadWhileWritten) {
  // One byte above the limit is the smallest size that must be refused.
  const auto larger = sparse("larger.bin", kLargestWhole + 1);
  attach("c-other", "m-larger", larger, store::model::MediaKind::Other);
  const Judge who = judge("j1", {Sense::Files});
  const std::string lease = hand(who, "c-pic", "c-other");
  auto answered = hosted->answer_streamed(Ask{Ask::Blob{lease, hash_of(other)}}, as("j1"));
  const auto* blob = std::get_if<Reply::Blob>(&answered.reply.kind);
  // Both are needed below: the reply names the blob and `content` holds the open file.
  ASSERT_TRUE(blob && answered.content) << refusal(answered.reply);
  EXPECT_EQ(blob->hash, hash_of(other));
  EXPECT_EQ(blob->base64, "");
  std::ifstream in(other, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(answered.content->size(), file.size());
  std::string read(file.size(), '\0');
  // Two reads in a row must join up, so the content has to keep its position between them: a file
  // of 7 bytes would be read as 3 and then 4.
  const std::size_t half = file.size() / 2;
  answered.content->read({reinterpret_cast<std::uint8_t*>(read.data()), half});
  answered.content->read({reinterpret_cast<std::uint8_t*>(read.data()) + half, file.size() - half});
  EXPECT_TRUE(read == file);
  // The file is used up by now, so even one more byte must throw rather than come back short.
  std::uint8_t past[1];
  EXPECT_THROW(answered.content->read(past), std::runtime_error);
  {
    // The block gives the desks' lock back before the asks below, which take it again in
    // `note_pull`.
    auto desks = hosted->desks.lock();
    EXPECT_TRUE((*desks)->handed.at(lease).pulled.blobs.contains(hash_of(other)));
  }

  // A refusal must come without content, or there would be file bytes to write after it.
  const auto refused_streamed = [&](const Ask::Kind& kind, const std::optional<Asker>& asker) {
    auto a = hosted->answer_streamed(Ask{kind}, asker);
    EXPECT_FALSE(a.content);
    return refusal(a.reply);
  };
  EXPECT_EQ(refused_streamed(Ask::Blob{lease, hash_of(larger)}, as("j1")), kTooLargeWhole);
  EXPECT_EQ(refused_streamed(Ask::Blob{lease, hash_of(document)}, as("j1")), kNotPartOfThePair);
  EXPECT_EQ(refused_streamed(Ask::Blob{lease, hash_of(other)}, as("j2")), kNotPartOfThePair);
  // An ask that is not for a blob goes through the ordinary `answer`, so both routes must give
  // equal replies.
  auto evidence = hosted->answer_streamed(Ask{Ask::Evidence{lease, "c-other"}}, as("j1"));
  EXPECT_FALSE(evidence.content);
  EXPECT_EQ(evidence.reply, ask(Ask::Evidence{lease, "c-other"}, as("j1")));
}

TEST_F(Hosting, AFileIsSentWholeUpTo136MiBAndInPiecesOfUpTo256KiB) {
  const auto largest = sparse("largest.bin", kLargestWhole);
  const auto larger = sparse("larger.bin", kLargestWhole + 1);
  attach("c-other", "m-largest", largest, store::model::MediaKind::Other);
  attach("c-other", "m-larger", larger, store::model::MediaKind::Other);
  const Judge who = judge("j1", {Sense::Files});
  const std::string lease = hand(who, "c-pic", "c-other");
  const std::string whole = hash_of(largest);

  {
    const Reply reply = ask(Ask::Blob{lease, whole}, as("j1"));
    const auto* blob = std::get_if<Reply::Blob>(&reply.kind);
    ASSERT_TRUE(blob) << refusal(reply);
    // 136 MiB is 142606336 bytes, one more than a multiple of three, so the text is 47535446
    // groups of four characters: 190141784 in all, the last group padded.
    EXPECT_EQ(blob->base64.size(), support::base64::encoded_length(kLargestWhole));
    EXPECT_EQ(blob->base64.find_first_not_of("A="), std::string::npos);  // all zero bytes
  }
  EXPECT_EQ(refusal(ask(Ask::Blob{lease, hash_of(larger)}, as("j1"))), kTooLargeWhole);

  struct Case {
    const char* what;
    std::uint64_t at;
    std::uint32_t length;
    std::string refusal;  // empty: served
  };
  // Both limits are inclusive. Ten bytes from ten before the end just fit and eleven do not. The
  // last offset, 2^64 - 1, does not even fit the signed offset of a seek, yet must give the same
  // message as any other piece past the end.
  const std::vector<Case> cases{
      {"the longest piece", 0, kLongestPiece, ""},
      {"the last bytes", kLargestWhole - 10, 10, ""},
      {"one byte longer than any piece", 0, kLongestPiece + 1,
       "this host could not read that part of the file: 262145 bytes is longer than any chunk, "
       "so no piece is that size"},
      {"past the end", kLargestWhole - 10, 11,
       "this host could not read that part of the file: the file ends before that piece does"},
      {"far past the end", ~std::uint64_t{0}, 1,
       "this host could not read that part of the file: the file ends before that piece does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = ask(Ask::Piece{lease, whole, c.at, c.length}, as("j1"));
    if (!c.refusal.empty()) {
      EXPECT_EQ(refusal(reply), c.refusal);
      continue;
    }
    const auto* piece = std::get_if<Reply::Piece>(&reply.kind);
    ASSERT_TRUE(piece) << refusal(reply);
    EXPECT_EQ(piece->at, c.at);
    EXPECT_EQ(piece->hash, whole);
    // Ten bytes become 16 characters, and the longest piece of 262144 bytes becomes 349528.
    EXPECT_EQ(piece->base64.size(), support::base64::encoded_length(c.length));
  }
}

TEST_F(Hosting, AFilesChunkListIsCutOnceAndKeptWhileAsked) {
  const Judge who = judge("j1", {Sense::Files});
  const std::string lease = hand(who, "c-pic", "c-other");
  const std::string hash = hash_of(other);
  const Reply first = ask(Ask::Pieces{lease, hash}, as("j1"));
  ASSERT_TRUE(std::holds_alternative<Reply::Pieces>(first.kind)) << refusal(first);
  EXPECT_EQ(std::get<Reply::Pieces>(first.kind).chunked.whole, hash);
  EXPECT_EQ(ask(Ask::Pieces{lease, hash}, as("j1")), first);
  // One cut for two asks shows that the second reply came from the kept list.
  EXPECT_EQ(cuts.load(), 1);
}

TEST(ChunkLists, KeepsSixteenListsAndLetsTheLeastRecentlyAskedGo) {
  ChunkLists lists;
  std::vector<std::string> kept;
  for (int i = 0; i < 16; ++i) {
    kept.push_back("h" + std::to_string(i));
    lists.keep(kept.back(), Chunked{kept.back(), 0, {}});
  }
  ASSERT_TRUE(lists.find("h0"));  // now the most recently asked
  lists.keep("h16", Chunked{"h16", 0, {}});
  // Asking for `h0` moved it behind `h15`, so `h1` was the oldest when `h16` came. What remains is
  // `h2` to `h15`, then `h0` and `h16`: sixteen again.
  std::vector<std::string> expected(kept.begin() + 2, kept.end());
  expected.insert(expected.end(), {"h0", "h16"});
  EXPECT_EQ(lists.hashes(), expected);
  EXPECT_FALSE(lists.find("h1"));

  lists.keep("h5", Chunked{"h5", 5, {}});  // a list for a kept hash replaces it
  // The old `h5` is removed before the limit is checked, so replacing it pushes no other list out.
  EXPECT_EQ(lists.hashes().size(), 16u);
  EXPECT_EQ(lists.hashes().back(), "h5");
  EXPECT_EQ(lists.find("h5")->size, 5u);
}

TEST_F(Hosting, AThirdWholeFileWaitsForOneOfTwoPlaces) {
  const Judge who = judge("j1", {Sense::Files});
  const std::string lease = hand(who, "c-pic", "c-other");
  const std::string hash = hash_of(other);
  // Optional, so that this place can be given back in the middle of the test while `second` is
  // kept to the end.
  std::optional<gathering::Places::Place> first = gathered->whole_reads.take();
  const gathering::Places::Place second = gathered->whole_reads.take();
  auto third = std::async(std::launch::async, [&] { return ask(Ask::Blob{lease, hash}, as("j1")); });
  // Waiting until the ask is queued makes the next check mean something: without it, the ask could
  // be unfinished merely because its thread had not started.
  ASSERT_TRUE(eventually([&] { return gathered->whole_reads.waiting() == 1; }));
  EXPECT_EQ(third.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  first.reset();
  ASSERT_EQ(third.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(refusal(third.get()), "(blob)");
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing
