// A file descriptor this module opened for writing, closed when the object goes.
#pragma once

#include <unistd.h>

namespace parimonde::desktop::joining {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace parimonde::desktop::joining
