/*
 * Checks which seats reach the seats file and in what exact form. Seats are put straight into a
 * host's in-memory admissions, written out through the app state and read back as raw text. The
 * store decides which decisions' seats are written, so the tests change or break the store between
 * writes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "apps/desktop/hosting/seats.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"
#include "store/decisions.hpp"

namespace parimonde::desktop::hosting::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Seats : public Hosting {
 protected:
  network::host::Clocks clocks;
  std::optional<network::host::Served> host;
  AppState state;

  void SetUp() override {
    Hosting::SetUp();
    // Built after the base SetUp rather than with the fixture, because it takes the hosted state
    // prepared there.
    host.emplace(hosted, network::host::Limits{}, clocks,
                 [] { return network::Result<std::string>("NEXT01"); },
                 network::host::Codeword::mint("FIRST1", clocks));
    state.store = shared_store();
    state.seats = folder / "data" / "seats.json";
  }
  void seat(const std::string& decision, const std::string& judge, const std::string& name) {
    auto admissions = host->admissions.lock();
    ASSERT_TRUE(admissions);
    (*admissions)->seat(decision, judge, name);
  }
  std::string kept() {
    EXPECT_TRUE(keep_seats(state, *host));
    // A file that cannot be opened reads as an empty string, so an expected "{}" also proves that
    // a file was written.
    return read_file(state.seats);
  }
};

TEST_F(Seats, TheFileHoldsTheSeatsOfDecisionsThatStillExist) {
  EXPECT_EQ(kept(), "{}");
  seat("d1", "j1", "Reviewer");
  EXPECT_EQ(kept(), R"({"d1":{"j1":"Reviewer"}})");

  // Archived decisions keep their seats; keys go in byte order at both levels.
  seat("d2", "j2", "Second \"quoted\"");
  // Seated after j2 but expected before it: in byte order 'J' (0x4A) sorts ahead of 'j' (0x6A).
  seat("d2", "J9", "Capital");
  {
    auto lock = store().lock();
    ASSERT_TRUE(store::Decisions(**lock).set_archived("d2", true));
  }
  EXPECT_EQ(kept(), R"({"d1":{"j1":"Reviewer"},"d2":{"J9":"Capital","j2":"Second \"quoted\""}})");

  {
    auto lock = store().lock();
    store::Decisions decisions(**lock);
    ASSERT_TRUE(decisions.set_archived("d1", true));
    ASSERT_TRUE(decisions.delete_archived_decision("d1"));
    // d2 was archived above, so unlike d1 it can be deleted directly.
    ASSERT_TRUE(decisions.delete_archived_decision("d2"));
  }
  EXPECT_EQ(kept(), "{}");
  // The seats in memory are not the file's business.
  EXPECT_EQ((*host->admissions.lock())->seats.size(), 2u);
}

TEST_F(Seats, WithoutASeatsPathNothingIsWrittenAndABrokenStoreKeepsEverySeat) {
  seat("gone", "j1", "Reviewer");
  state.seats.clear();
  EXPECT_TRUE(keep_seats(state, *host));
  EXPECT_FALSE(std::filesystem::exists(folder / "data"));

  (*store().lock()).poison();
  // This test creates no decision "gone"; its seat coming through shows that an unreadable store
  // is not taken to mean the decision was deleted.
  EXPECT_EQ(seats_text(still_decided(store(), (*host->admissions.lock())->seats)),
            R"({"gone":{"j1":"Reviewer"}})");
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing
