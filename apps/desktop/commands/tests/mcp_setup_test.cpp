// "mcp_setup" through the router, beside the hosting rows it is gated by: the entry names
// the evaluator beside this program, the loopback host, and the port and code the hosting
// status shows at the same moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apps/desktop/commands/tests/hosting_rows.hpp"
#include "apps/desktop/hosting/evaluator.hpp"

namespace parimonde::desktop::commands::testing {
namespace {

namespace json = support::json;

// One sentence for every reason a decision is not on offer: nothing hosted, stopped, never
// offered, or an id that differs in case.
constexpr const char* kNotShared =
    "refused Share this comparison before connecting an MCP evaluator.";

class McpSetupRow : public HostingRows {
 protected:
  McpSetupRow() {
    add_decision("dec-1", "Logos");
    add_decision("dec-2", "Fonts");
  }

  std::string setup(const std::string& decision) {
    return call("mcp_setup", R"({"decision":")" + decision + R"("})");
  }

  // What the row must answer while the status shows `status`.
  static std::string expected(const json::Value& status) {
    // Built with the same functions the shipped code has for the text, so this checks which path,
    // code and port go in, not how the text is laid out.
    const auto self = hosting::own_executable();
    EXPECT_TRUE(self);
    return "ok " + hosting::mcp_setup_text({hosting::evaluator_beside(*self),
                                            status["code"].get<std::string>(),
                                            status["port"].get<std::uint16_t>()});
  }
};

TEST_F(McpSetupRow, NamesTheLoopbackHostWithThePortAndCodeOfTheStatus) {
  start("dec-1");
  const std::string got = setup("dec-1");
  EXPECT_EQ(got, expected(answered("hosting_status")));
  // Written out literally, because `expected` would share a mistake in the text itself.
  EXPECT_NE(got.find(R"("PARIMONDE_MCP_HOST":"127.0.0.1")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"(/parimonde-mcp","env")"), std::string::npos) << got;
}

TEST_F(McpSetupRow, RefusesADecisionThatIsNotOnOffer) {
  EXPECT_EQ(setup("dec-1"), kNotShared) << "nothing hosted";
  // Stopping dec-1 while dec-2 stays on offer shows that the gate asks about the decision, not
  // merely whether a host is running.
  start("dec-1");
  start("dec-2");
  stop("dec-1");
  EXPECT_EQ(setup("dec-1"), kNotShared) << "stopped, with another on offer";
  EXPECT_EQ(setup("dec-3"), kNotShared) << "never offered";
  EXPECT_EQ(setup("DEC-2"), kNotShared) << "the id compared exactly";
  EXPECT_EQ(setup("dec-2"), expected(answered("hosting_status")));
}

TEST_F(McpSetupRow, ANewCodeChangesOnlyTheCode) {
  const json::Value before = start("dec-1");
  // Taken before `new_code`, so it must match the earlier status; the second must match the later
  // one.
  const std::string first = setup("dec-1");
  const json::Value after = answered("new_code");
  const std::string second = setup("dec-1");
  EXPECT_EQ(first, expected(before));
  EXPECT_EQ(second, expected(after));
  ASSERT_NE(first, second);
  const auto code_at = first.find(R"("PARIMONDE_MCP_CODE":")");
  ASSERT_NE(code_at, std::string::npos);
  // Steps past the key and its opening quote to the first character of the code.
  const std::size_t code = code_at + std::string_view(R"("PARIMONDE_MCP_CODE":")").size();
  EXPECT_EQ(first.substr(0, code), second.substr(0, code));
  // Skips the six characters of the code. With equal text before and after it, the path, host and
  // port are shown to be unchanged.
  EXPECT_EQ(first.substr(code + 6), second.substr(code + 6));
}

}  // namespace
}  // namespace parimonde::desktop::commands::testing
