// An open file descriptor that closes itself, and opening one by path, for code that calls
// the system directly.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }

  // Closes now, reporting what the destructor would have to swallow (a delayed write error
  // shows here).
  Status<SystemError> close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Err{SystemError::last()};
    return Ok{};
  }

 private:
  int fd_;
};

// Any thread. Opens `path` with `flags` (close-on-exec added; `mode` for a file it creates),
// retrying when interrupted. A NUL inside the path would silently cut it short at the system
// call, so it is refused with "Invalid argument".
inline Result<Fd, SystemError> open_fd(const std::filesystem::path& path, int flags,
                                       mode_t mode = 0644) {
  if (path.native().find('\0') != std::string::npos) return Err{SystemError{EINVAL}};
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{SystemError::last()};
  return Fd(fd);
}

}  // namespace qv::common
