// The evaluator's set-up in its parts: where the evaluator lies beside the program, the
// entry's text, and the refusals that come before anything is hosted.
#include "apps/desktop/hosting/evaluator.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "apps/desktop/hosting/running.hpp"

namespace parimonde::desktop::hosting {
namespace {

namespace fs = std::filesystem;

// A program path and the command text expected for the evaluator next to it.
struct Beside {
  const char* executable;
  const char* command;
};

class EvaluatorBeside : public ::testing::TestWithParam<Beside> {};

// A bare program name has no parent folder and gives "./parimonde-mcp", which still names a path.
// A byte that is not valid UTF-8 becomes the replacement character, since the command has to be
// text.
TEST_P(EvaluatorBeside, IsInTheProgramsFolderAsText) {
  EXPECT_EQ(evaluator_beside(fs::path(GetParam().executable)), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EvaluatorBeside,
    ::testing::Values(Beside{"/usr/lib/parimonde/parimonde", "/usr/lib/parimonde/parimonde-mcp"},
                      Beside{"/parimonde", "/parimonde-mcp"},
                      Beside{"parimonde", "./parimonde-mcp"},
                      Beside{"/opt/caf\xff/parimonde", "/opt/caf\xEF\xBF\xBD/parimonde-mcp"}));

// The quotes in the path must come out escaped, and the port, given as the number 8, as the string
// "8".
TEST(McpSetupText, IsTheCommandAndTheThreeVariablesInKeyOrder) {
  EXPECT_EQ(mcp_setup_text({"/opt/\"Ada\"/parimonde-mcp", "K7Q2ZP", 8}),
            R"({"command":"/opt/\"Ada\"/parimonde-mcp","env":{"PARIMONDE_MCP_CODE":"K7Q2ZP",)"
            R"("PARIMONDE_MCP_HOST":"127.0.0.1","PARIMONDE_MCP_PORT":"8"}})");
}

TEST(OwnExecutable, IsThisTestProgram) {
  auto self = own_executable();
  ASSERT_TRUE(self) << self.error().message();
  // This is the name of the built test program, so renaming its target means changing it here too.
  EXPECT_EQ(self->filename(), "desktop_hosting_evaluator_test");
}

TEST(McpSetup, FailsWithTheExecutablesErrorFirstThenOnTheSlot) {
  AppState app;
  app.hosting = std::make_shared<HostingSlot>();
  // Nothing is hosted here either, yet the executable's error is the one reported, which shows
  // that it is checked before the slot.
  auto lost = mcp_setup(app, "dec-1", std::unexpected(support::IoError::of(ENOENT)));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "No such file or directory (os error 2)");

  auto unhosted = mcp_setup(app, "dec-1", fs::path("/usr/lib/parimonde/parimonde"));
  ASSERT_FALSE(unhosted);
  EXPECT_EQ(unhosted.error().message(), kNotShared);

  // The slot is still empty, so this also shows that a poisoned lock is reported ahead of
  // `kNotShared`.
  app.hosting->lock()->poison();
  auto poisoned = mcp_setup(app, "dec-1", fs::path("/usr/lib/parimonde/parimonde"));
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message(), support::kPoisoned);
}

}  // namespace
}  // namespace parimonde::desktop::hosting
