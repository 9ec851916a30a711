/*
 * Opens the lock file, then blocks in flock until the exclusive lock is granted.
 */
#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace qv::common {

Result<FileLock, SystemError> FileLock::acquire(const std::filesystem::path& lock_file) {
  Fd file = TRY(open_fd(lock_file, O_RDWR | O_CREAT));
  while (::flock(file.get(), LOCK_EX) != 0) {
    // A signal only interrupts the wait, so try again.
    if (errno != EINTR) return Err{SystemError::last()};
  }
  return FileLock(std::move(file));
}

}  // namespace qv::common
