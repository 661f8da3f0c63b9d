// Tests that need a display start their own Xvfb: on a display it picks itself
// (-displayfd), named in DISPLAY, ended with the test however the test ends.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace parimonde::desktop::shell {

// The Xvfb's process id (the leader of its own session), or -1.
inline pid_t start_test_display() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setsid();
    // Xvfb ends with this test however the test ends, and holds none of its output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return -1;
  number.pop_back();
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// The body of such a test's main: GTK on an X display of its own, without portals,
// accessibility or stored settings; then every test. `what` names the tests in the line
// written when there is no display.
inline int run_tests_on_own_display(int argc, char** argv, const char* what) {
  ::testing::InitGoogleTest(&argc, argv);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  pid_t xvfb = start_test_display();
  if (xvfb < 0 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no X display for the %s\n", what);
    if (xvfb > 0) kill(-xvfb, SIGTERM);
    return 1;
  }
  int status = RUN_ALL_TESTS();
  kill(-xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return status;
}

}  // namespace parimonde::desktop::shell
