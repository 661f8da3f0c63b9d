/*
 * Checks the legacy Excel reader from the container inward: finding the workbook stream in a
 * compound file, gathering records with their CONTINUE pieces, decoding shared strings, costing
 * sheets and estimating formula text. Inputs are built in memory by the fixture, so a test can
 * change one field and pin the answer or the error kind. The container tests go through stream_of
 * and the walk tests through walked, which starts from a new state on each call. The last test
 * needs /usr/bin/python3 with xlrd, whose function list it compares with the argument table.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ingest/sheets/biff_compound.hpp"
#include "ingest/sheets/biff_formula.hpp"
#include "ingest/sheets/biff_records.hpp"
#include "ingest/sheets/biff_walk.hpp"
#include "ingest/sheets/tests/biff_fixture.hpp"

namespace parimonde::ingest::biff {
namespace {

using namespace testing;

// A Source over a string it owns. A fill shorter than asked means the end was reached, and later
// calls return 0.
class Bytes : public Source {
 public:
  explicit Bytes(std::string b) : bytes_(std::move(b)) {}
  std::size_t fill(char* out, std::size_t n) override {
    // The minimum keeps at_ from passing the size, so the subtraction cannot wrap.
    const std::size_t k = std::min(n, bytes_.size() - at_);
    std::memcpy(out, bytes_.data() + at_, k);
    at_ += k;
    return k;
  }
  std::uint64_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

support::Result<std::string, BiffError> stream_of(const std::string& file) {
  Bytes source(file);
  return workbook_stream(source, file.size());
}

// The state is made here for one stream, so no counts carry over from one walk to the next.
WalkAnswer walked(const std::string& stream) {
  WalkState state(kGuardLimits, stream.size());
  return walk(stream, state);
}

// Reduces an answer to its error kind, with nullopt for success, so that both outcomes compare in
// one expression.
std::optional<BiffError> failure(const WalkAnswer& a) {
  if (a) return std::nullopt;
  return a.error().kind;
}

TEST(CompoundFile, FindsTheWorkbookStream) {
  // The two sizes sit on either side of the 4,096-byte cutoff, so each takes a different route
  // through the file.
  const std::string big(4096, 'b'), small(4095, 's');
  EXPECT_EQ(stream_of(compound(big)), big);      // through the FAT
  EXPECT_EQ(stream_of(compound(small)), small);  // through the mini FAT
  EXPECT_EQ(stream_of(compound(big, {.name = "Book"})), big);
  EXPECT_EQ(stream_of(compound(big, {.name = "Other"})), std::unexpected(BiffError::Unrecognised));

  // 511 bytes is one short of the 512-byte header.
  const std::string file = compound(big);
  EXPECT_EQ(stream_of(file.substr(0, 511)), std::unexpected(BiffError::Unrecognised));
  // A chain that loops back on itself while the directory claims more than it holds.
  EXPECT_EQ(stream_of(compound(big, {.loop = true, .declared = 1u << 30})),
            std::unexpected(BiffError::Overclaimed));
  // A claim larger than the chain yields the chain's bytes only.
  EXPECT_EQ(stream_of(compound(big, {.declared = 1u << 30})), big);
  // A version-4 root without a mini stream is not taken apart; version 3 is read on.
  EXPECT_EQ(stream_of(compound(big, {.major = 4})), std::unexpected(BiffError::Unrecognised));
  EXPECT_EQ(stream_of(compound(big, {.major = 3})), big);
}

TEST(BiffRecords, ContinuePiecesUpToTheLimit) {
  // Runs once at the limit, which must pass, and once one past it, which must fail. The CONTINUE
  // records are empty, so it is their number that counts and not their bytes.
  for (const std::size_t pieces : {kMaxPieces, kMaxPieces + 1}) {
    std::string bytes = record(0x00FC, std::string(8, '\0'));
    for (std::size_t i = 0; i < pieces; ++i) bytes += record(0x003C, "");
    // A CONTINUE header with nothing after it is not gathered.
    bytes += record(0x0001, "x");
    Records records(bytes, 0);
    auto first = records.next();
    if (pieces > kMaxPieces) {
      EXPECT_EQ(first, std::unexpected(BiffError::TooManyPieces));
    } else {
      ASSERT_TRUE(first && *first);
      EXPECT_EQ((*first)->pieces.size(), pieces);
    }
  }
  // Three bytes cannot hold the four-byte record header. The length is given because the literal
  // contains a zero byte.
  Records cut(std::string("\x01\x00\x05", 3), 0);
  EXPECT_EQ(cut.next(), std::unexpected(BiffError::Unrecognised));
}

// The CONTINUE literal is split after \x01 because the d behind it would be read as another hex
// digit. Its 7 bytes are the flags byte and three two-byte characters. The second shared-string
// record ends the gathering of the first.
TEST(BiffRecords, ASharedStringChangesWidthAtAContinue) {
  // "abcdef": three one-byte characters, then a piece whose flags byte says two bytes each.
  const std::string sst = record(0x00FC, u32(1) + u32(1) + u16(6) + std::string(1, '\0') + "abc") +
                          record(0x003C, std::string("\x01"
                                                     "d\0e\0f\0",
                                                     7)) +
                          record(0x00FC, u32(0) + u32(0));
  Records records(sst, 0);
  auto r = records.next();
  ASSERT_TRUE(r && *r);
  std::vector<std::pair<std::string, std::uint64_t>> strings;
  EXPECT_TRUE(shared_strings(
      **r, [&](const std::string& t, std::uint64_t room) { strings.emplace_back(t, room); }));
  EXPECT_EQ(strings, (std::vector<std::pair<std::string, std::uint64_t>>{{"abcdef", 6}}));
}

// Sheet One has two formulas at two cells each and one label, so 5 cells. The label in row 4 makes
// 5 rows and the formula in column 2 makes 3 columns. The grid adds to that 5 * 3 the 2 * 3 area
// the formulas span, rows 0 to 1 and columns 0 to 2, for 21.
TEST(BiffWalk, SheetsAndCounts) {
  // A string-result formula and its STRING count two cells; a numeric one two as well.
  const std::string tokens("\x1E\x01\x00\x1E\x02\x00\x03", 7);
  const std::string records = formula(0, 0, string_result(), tokens) + string_record("ab") +
                              formula(1, 2, f64(3), tokens) + label(4, 1, "x") +
                              record(0x0200, u32(0) + u32(100) + u16(0) + u16(7) + u16(0));
  const auto answer = walked(biff_stream({{"One", records}, {"Two", number(0, 0, 1)}}));
  ASSERT_TRUE(answer) << static_cast<int>(answer.error().kind);
  ASSERT_EQ(answer->size(), 2u);
  const SheetCost& one = (*answer)[0];
  EXPECT_EQ(one.name, "One");
  EXPECT_EQ(one.cells, 5u);
  EXPECT_EQ(one.rows, 5u);
  EXPECT_EQ(one.columns, 3u);
  EXPECT_EQ(one.grid, 5u * 3u + 2u * 3u);
  // Declared sizes come from the 0x0200 record and stay apart from the extent of the cells seen,
  // which is 5 by 3 here.
  EXPECT_EQ(one.declared_rows, 100u);
  EXPECT_EQ(one.declared_columns, 7u);
  EXPECT_EQ((*answer)[1].cells, 1u);
}

TEST(BiffWalk, RefusalsAndNoVerdict) {
  std::vector<BiffSheet> many;
  for (int i = 0; i < 1001; ++i) many.push_back({"S" + std::to_string(i), ""});
  // 1,001 sheets are refused and the error carries their number; after the pop_back below, 1,000
  // pass.
  const auto too_many = walked(biff_stream(many));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, BiffError::TooManySheets);
  EXPECT_EQ(too_many.error().sheets, 1001u);
  many.pop_back();
  EXPECT_TRUE(walked(biff_stream(many)));

  const BiffSheet one{"S", number(0, 0, 1)};
  // The two FILEPASS records differ in their first field alone: 1 ends the walk as Malformed, 0
  // lets it go on.
  EXPECT_EQ(failure(walked(biff_stream({one}, record(0x002F, u16(1) + std::string(4, '\0'))))),
            BiffError::Malformed);
  EXPECT_EQ(failure(walked(biff_stream({one}, record(0x002F, u16(0) + std::string(4, '\0'))))),
            std::nullopt);
  // The 0x0042 record names the code page: 1 is refused, 1251 is accepted.
  EXPECT_EQ(failure(walked(biff_stream({one}, record(0x0042, u16(1))))), BiffError::Malformed);
  EXPECT_EQ(failure(walked(biff_stream({one}, record(0x0042, u16(1251))))), std::nullopt);
}

TEST(FormulaEstimate, TokensToText) {
  // These lists are empty, so a name or sheet reference in the tokens finds no entry.
  const std::vector<std::int16_t> xti;
  const std::vector<std::uint64_t> names, defined;
  const CodePage page;
  // The facts hold pointers to the locals above, which must outlive every estimate made with them.
  const FormulaFacts facts{true, &page, &xti, &names, &defined};
  // 1+2: two integers and an addition.
  EXPECT_EQ(estimate_formula(std::string("\x1E\x01\x00\x1E\x02\x00\x03", 7), 29, facts),
            (FormulaEstimate{14, 6, true}));
  // The same seven tokens with a larger second argument: the first number rises from 14 to 40,
  // while the second stays 6. The 29 above is 22 fixed bytes of a FORMULA body plus 7 of tokens.
  EXPECT_EQ(estimate_formula(std::string("\x1E\x01\x00\x1E\x02\x00\x03", 7), 60, facts),
            (FormulaEstimate{40, 6, true}));
  // No tokens leave no expression to price, so the result is marked as not estimable.
  EXPECT_EQ(estimate_formula("", 22, facts), (FormulaEstimate{128, 0, false}));
  // An addition with a single integer pending lacks its second operand.
  EXPECT_FALSE(estimate_formula(std::string("\x1E\x01\x00\x03", 4), 26, facts).estimable);
  // Function 485 is past the list; function 4 takes more operands than are pending.
  EXPECT_FALSE(estimate_formula(std::string("\x1E\x01\x00\x21\xE5\x01", 6), 28, facts).estimable);
  EXPECT_FALSE(estimate_formula(std::string("\x1E\x01\x00\x21\x04\x00", 6), 28, facts).estimable);
  // Function 2 takes one operand and one is pending, so unlike function 4 this can be estimated.
  EXPECT_TRUE(estimate_formula(std::string("\x1E\x01\x00\x21\x02\x00", 6), 28, facts).estimable);
  // A string token claiming more than remains.
  EXPECT_FALSE(estimate_formula(std::string("\x17\x09\x00ab", 5), 27, facts).estimable);
  // A 3-D reference past the XTI list costs the 5-byte sheet part: 5 + 1 + 1 + 1.
  EXPECT_EQ(estimate_formula(std::string("\x3A\x00\x00\x00\x00\x00\x00", 7), 20, facts).text, 16u);
}

// Reads from xlrd the index, fewest and most arguments of its functions and checks the table
// against them in both directions: listed functions must match, and the other entries must hold
// 255.
TEST(FormulaEstimate, FunctionArgumentsMatchThePublishedList) {
  FILE* pipe = ::popen(
      "/usr/bin/python3 -c 'import xlrd.formula as f\n"
      "for i, d in sorted(f.func_defs.items()): print(i, d[1], d[2])'",
      "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // A missing interpreter or module gives a non-zero status, so the test fails here instead of
  // comparing an empty list.
  ASSERT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
  std::istringstream lines(out);
  std::vector<bool> listed(kFunctionArguments.size(), false);
  int index = 0, fewest = 0, most = 0, seen = 0;
  while (lines >> index >> fewest >> most) {
    ++seen;
    // Has to come before the index is used as a subscript below.
    ASSERT_LT(index, 485);
    listed[index] = true;
    // A most of 30 or above means an open-ended list, stored as 256 less the fewest, capped at
    // 255. Fewest 2 gives 254; fewest 0 or 1 gives 255.
    const int expected = most < 30 ? most : std::min(255, 256 - fewest);
    EXPECT_EQ(kFunctionArguments[index], expected) << "function " << index;
  }
  // Catches output that ended early, which would otherwise leave most functions unchecked.
  EXPECT_GT(seen, 200);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i]) {
      EXPECT_EQ(kFunctionArguments[i], 255) << "function " << i;
    }
  }
}

}  // namespace
}  // namespace parimonde::ingest::biff
