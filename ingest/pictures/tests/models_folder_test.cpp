/*
 * Pins down where the recognition models are looked for, which of their files count as missing,
 * and the exact sentences a failed build gives. The search is first checked with explicit places,
 * then through PARIMONDE_MODELS, which the engine reads when it is built. That variable, the
 * shared engine and the installed folder belong to the whole process, so a test can see what an
 * earlier one left there. The fixture clears the variable after each of its tests; the other two
 * keep their first outcome.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

TEST(ModelsFolder, SearchOrder) {
  ScratchFolder dir;
  const fs::path exe = dir / "app/bin/parimonde";
  fs::create_directories(exe.parent_path());
  // With the first two places unset, only folders near the program are left to try. Neither exists
  // yet, so the answer falls back to the relative "models".
  const ModelSearch nothing{std::nullopt, std::nullopt, exe};
  EXPECT_EQ(weights_from(nothing), "models");

  fs::create_directories(dir / "app/Resources/models");
  EXPECT_EQ(weights_from(nothing), dir / "app/Resources/models");
  // Made after Resources/models, so the check above sees that one alone; with both present, the
  // folder beside the program wins.
  fs::create_directories(dir / "app/bin/models");
  EXPECT_EQ(weights_from(nothing), dir / "app/bin/models");

  // A file named "models" beside the program is not a folder of models.
  ScratchFolder other;
  other.write("bin/models", "");
  EXPECT_EQ(weights_from({std::nullopt, std::nullopt, other / "bin/parimonde"}), "models");

  EXPECT_EQ(weights_from({std::nullopt, "/opt/p/models", exe}), "/opt/p/models");  // unchecked
  // The first place outranks the second, and a byte that is not valid UTF-8 comes through
  // unchanged.
  EXPECT_EQ(weights_from({"/x/\xFF/models", "/opt/p/models", exe}), "/x/\xFF/models");
  EXPECT_EQ(weights_from({"", "/opt/p/models", exe}), "/opt/p/models");  // empty is unset
  EXPECT_EQ(weights_from({std::nullopt, std::nullopt, std::nullopt}), "models");
  EXPECT_EQ(weights_from({std::nullopt, std::nullopt, fs::path("/parimonde")}), "models");
}

TEST(ModelsFolder, AbsentCountsWhatExists) {
  ScratchFolder dir;
  EXPECT_EQ(absent(dir.path()),
            (std::vector<std::string_view>{kDetectionModel, kRecognitionModel, kCharacterList}));
  dir.write(std::string(kRecognitionModel), "x");
  fs::create_directory(dir / std::string(kCharacterList));  // a folder counts as present
  EXPECT_EQ(absent(dir.path()), (std::vector<std::string_view>{kDetectionModel}));
  // The link itself exists but its target does not, so presence is judged by following links.
  fs::create_symlink(dir / "nowhere", dir / std::string(kDetectionModel));  // dangling: absent
  EXPECT_EQ(absent(dir.path()), (std::vector<std::string_view>{kDetectionModel}));
}

class WithModelsEnv : public ::testing::Test {
 protected:
  // Runs even when an assertion ends the test early, so no later test inherits the folder.
  void TearDown() override { ::unsetenv("PARIMONDE_MODELS"); }
  static void use(const fs::path& folder) { ::setenv("PARIMONDE_MODELS", folder.c_str(), 1); }
};

TEST_F(WithModelsEnv, MissingFilesSentence) {
  use("/nonexistent/models");
  EXPECT_EQ(Paddle::build().error(),
            "character recognition is part of this installation and 3 of its files are missing "
            "from /nonexistent/models (pp-ocrv5_mobile_det.onnx, pp-ocrv5_mobile_rec.onnx, "
            "ppocrv5_dict.txt). Installing Parimonde again will replace them. Documents that "
            "carry their own text are unaffected.");

  // Empty files count as present here, which leaves one name missing and turns the wording to the
  // singular: "is", "it".
  ScratchFolder dir;
  dir.write(std::string(kDetectionModel), "");
  dir.write(std::string(kRecognitionModel), "");
  use(dir.path());
  EXPECT_EQ(Paddle::build().error(),
            "character recognition is part of this installation and 1 of its files is missing "
            "from " +
                dir.path().string() +
                " (ppocrv5_dict.txt). Installing Parimonde again will replace it. Documents "
                "that carry their own text are unaffected.");
  EXPECT_EQ(missing_models_sentence("/m", {kDetectionModel, kCharacterList}),
            "character recognition is part of this installation and 2 of its files are missing "
            "from /m (pp-ocrv5_mobile_det.onnx, ppocrv5_dict.txt). Installing Parimonde again "
            "will replace them. Documents that carry their own text are unaffected.");
}

TEST_F(WithModelsEnv, FolderNamedLikeTheListIsABuildFailure) {
  ScratchFolder dir;
  dir.write(std::string(kDetectionModel), "");
  dir.write(std::string(kRecognitionModel), "");
  // A folder passes the check for missing files, so the build goes further and fails with another
  // sentence. The detection model is empty too, yet the list is what gets reported: it is examined
  // first.
  fs::create_directory(dir / std::string(kCharacterList));
  use(dir.path());
  EXPECT_EQ(Paddle::build().error(),
            "character recognition could not start from " + dir.path().string() +
                ": the character list is not a regular file. If this persists, installing "
                "Parimonde again will replace the models. Documents that carry their own text "
                "are unaffected.");

  // Models that are not models.
  fs::remove(dir / std::string(kCharacterList));
  // With a readable list in place, the build reaches the empty detection model. Only the start of
  // the message is compared, as the loader's own words follow the colon.
  dir.write(std::string(kCharacterList), "a\nb\n");
  const std::string failed = Paddle::build().error();
  EXPECT_TRUE(failed.starts_with("character recognition could not start from " +
                                 dir.path().string() +
                                 ": the detection model could not be loaded: "))
      << failed;
}

TEST_F(WithModelsEnv, SharedEngineRemembersAFailedBuild) {
  ScratchFolder dir;
  use(dir.path());
  const auto first = Paddle::shared();
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(first.error().find("3 of its files are missing") != std::string::npos);
  // Repairing the folder changes nothing until the program starts again.
  for (auto name : kModelFiles) dir.write(std::string(name), "");
  // A fresh build would now name /elsewhere in its error, so an equal message shows that the first
  // result was kept.
  use("/elsewhere");
  EXPECT_EQ(Paddle::shared().error(), first.error());
}

TEST(ModelsFolder, InstalledIsSetOnce) {
  EXPECT_TRUE(set_installed("/first/models"));
  EXPECT_FALSE(set_installed("/second/models"));
  ::unsetenv("PARIMONDE_MODELS");
  // Holds only with PARIMONDE_MODELS unset, and shows that the refused second call left the first
  // folder in place.
  EXPECT_EQ(weights(), "/first/models");
  EXPECT_EQ(installed_models().filename(), "models");
}

}  // namespace
}  // namespace parimonde::ingest
