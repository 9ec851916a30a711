#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace qv::common {

Result<FileLock, SystemError> FileLock::acquire(const std::filesystem::path& lock_file) {
  auto file = open_fd(lock_file, O_RDWR | O_CREAT);
  if (!file) return Err{file.error()};
  while (::flock(file->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Err{SystemError::last()};
  }
  return FileLock(std::move(*file));
}

}  // namespace qv::common
