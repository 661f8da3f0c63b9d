#include "apps/desktop/shell/file_answer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace parimonde::desktop::shell {
namespace {

namespace fs = std::filesystem;

class OpenedPath : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(root_); }
  // A hidden file, another file, and a visible link to the hidden one.
  void make_files() {
    fs::remove_all(root_);
    fs::create_directories(root_ / ".hidden");
    std::ofstream(root_ / ".hidden" / "instance.json") << "{}";
    std::ofstream(root_ / "other.json") << "[]";
    fs::create_symlink(root_ / ".hidden" / "instance.json", root_ / "plain.json");
  }
  const fs::path root_ = fs::weakly_canonical(fs::temp_directory_path()) /
                         ("parimonde-opened-" + std::to_string(getpid()));
};

// The rule is tested on what the descriptor names, so it must name the file itself, and
// nothing at all once the file is gone from where it was.
TEST_F(OpenedPath, NamesTheOpenedFileOrNothingOnceItIsGone) {
  const fs::path target = root_ / ".hidden" / "instance.json";
  struct Case {
    const char* what;
    fs::path opened;
    std::function<void()> after_open;
    std::optional<fs::path> named;
  };
  const Case cases[] = {
      {"the file itself", target, [] {}, target},
      {"through a link", root_ / "plain.json", [] {}, target},
      {"removed", target, [&] { fs::remove(target); }, std::nullopt},
      {"replaced by a rename", target, [&] { fs::rename(root_ / "other.json", target); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    make_files();
    int fd = ::open(c.opened.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.what;
    c.after_open();
    EXPECT_EQ(opened_path(fd), c.named) << c.what;
    ::close(fd);
  }
}

}  // namespace
}  // namespace parimonde::desktop::shell
