#include "ingest/pictures/model_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "ingest/tests/scratch_folder.hpp"
#include "support/sha256.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;

std::string digest_of(std::string_view bytes) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void overwrite(const fs::path& p, std::string_view bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the next step looks at it.
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A rewrite whose output tells its input apart, and that counts its calls.
struct Rewrite {
  int calls = 0;
  // "abc" becomes "cba|rewritten".
  std::string operator()(std::string_view model) {
    ++calls;
    std::string out(model.rbegin(), model.rend());
    return out + "|rewritten";
  }
};

// Members are initialised in the order declared: `folder` needs `scratch`, and `expected` needs
// `model`.
struct Cache : ::testing::Test {
  const testing::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "cache" / "models";
  const std::string model = std::string(70'000, 'm') + "the model's own bytes";
  // Made by a separate Rewrite, so the fixture's own count still starts at 0.
  const std::string expected = Rewrite{}(model);
  Rewrite rewrite;

  std::string taken(std::string_view kind = "recognition 8-bit") {
    // Passed by reference so that the calls are counted in the fixture's `rewrite` and not in a
    // copy.
    return cached_rewrite(folder, kind, made_from(kind, model), model, std::ref(rewrite));
  }
  static std::string made_from(std::string_view kind, std::string_view model) {
    return std::string(kind) + "\n" + digest_of(model);
  }
  // With the error code, a folder that does not exist gives an empty list instead of throwing.
  // Sorted because directory order is unspecified.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(Cache, ALaterStartTakesTheRewriteKept) {
  ASSERT_FALSE(build_identity().empty()) << "the linker wrote no build ID: nothing is ever kept";
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(rewrite.calls, 1);
  EXPECT_EQ(files(), std::vector<std::string>{"recognition-8-bit.model"});
  // Another kind is another entry; another model of the same kind replaces the entry.
  EXPECT_EQ(taken("detection 8-bit"), expected);
  EXPECT_EQ(rewrite.calls, 2);
  const std::string other = "another model file";
  EXPECT_EQ(cached_rewrite(folder, "recognition 8-bit", made_from("recognition 8-bit", other),
                           other, std::ref(rewrite)),
            Rewrite{}(other));
  EXPECT_EQ(rewrite.calls, 3);
  // The other model has taken over this entry, so going back to the first one costs a fourth call.
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(rewrite.calls, 4);
  EXPECT_EQ(files(),
            (std::vector<std::string>{"detection-8-bit.model", "recognition-8-bit.model"}));
}

// Whatever happened to the entry, the answer is the rewrite of the model given: an entry
// that is not whole, or was made from something else, is made again and replaced.
TEST_F(Cache, ADamagedOrForeignEntryIsMadeAgain) {
  const fs::path entry = folder / "recognition-8-bit.model";
  // A whole, well-formed entry of the same kind but from another model, made in a folder of its
  // own and read into memory before that folder's object goes away.
  const auto foreign = [&] {
    const testing::ScratchFolder elsewhere;
    const std::string other = "another model file";
    cached_rewrite(elsewhere.path(), "recognition 8-bit", made_from("recognition 8-bit", other),
                   other, Rewrite{});
    return slurp(elsewhere.path() / "recognition-8-bit.model");
  }();
  const std::vector<std::pair<std::string, std::function<void()>>> damages = {
      {"a byte of the body flipped",
       [&] {
         std::string b = slurp(entry);
         b[b.size() - 100] ^= 1;
         overwrite(entry, b);
       }},
      {"the last byte cut off",
       [&] {
         std::string b = slurp(entry);
         b.pop_back();
         overwrite(entry, b);
       }},
      {"emptied", [&] { overwrite(entry, ""); }},
      {"grown past any model's size (sparse: never read)",
       [&] { fs::resize_file(entry, std::uintmax_t{600} << 20); }},
      {"no header", [&] { overwrite(entry, expected); }},
      {"another model's entry in its place", [&] { overwrite(entry, foreign); }},
      {"another kind's entry in its place",
       [&] {
         // Both kinds rewrite the same model to the same body, so only what the entry records of
         // its origin can give the swap away.
         taken("detection 8-bit");
         fs::copy_file(folder / "detection-8-bit.model", entry,
                       fs::copy_options::overwrite_existing);
       }},
  };
  for (const auto& [damage, apply] : damages) {
    SCOPED_TRACE(damage);
    // Puts a whole entry in place before each damage, whatever the previous round left.
    ASSERT_EQ(taken(), expected);
    apply();
    // Reset after the damage, since applying it may itself call the rewrite, as the last case can.
    rewrite.calls = 0;
    EXPECT_EQ(taken(), expected);
    EXPECT_EQ(rewrite.calls, 1);
    EXPECT_EQ(taken(), expected);  // replaced
    EXPECT_EQ(rewrite.calls, 1);
  }
}

TEST_F(Cache, NothingKeptWithoutAWritableFolder) {
  // With no folder at all the rewrite is still made and returned; this is the first of the three
  // calls counted below.
  EXPECT_EQ(cached_rewrite(std::nullopt, "recognition 8-bit", made_from("recognition 8-bit", model),
                           model, std::ref(rewrite)),
            expected);
  fs::create_directories(folder.parent_path());
  overwrite(folder, "a file where the folder would be");
  // Neither call can store anything, so both run the rewrite.
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(rewrite.calls, 3);
  // A folder where the entry would be: the half-written file is not left beside it.
  fs::remove(folder);
  fs::create_directories(folder / "recognition-8-bit.model");
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(rewrite.calls, 4);
  // The one name listed is the folder made above, which shows that no temporary file stayed
  // behind.
  EXPECT_EQ(files(), std::vector<std::string>{"recognition-8-bit.model"});
}

}  // namespace
}  // namespace parimonde::ingest
