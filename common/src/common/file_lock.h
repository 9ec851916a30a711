// An advisory lock on a lock file, held across processes: two launchers sharing one data folder
// or one memory stick take it around every read-change-write of a file they both replace.
// Separate opens exclude each other too, so threads of one process may also use it; callers
// that already order their threads keep their own mutex as well.
#pragma once

#include <filesystem>
#include <utility>

#include "common/fd.h"
#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

class FileLock {
 public:
  // Any thread; blocks until no other holder remains. Creates `lock_file` when missing (it
  // stays: removing it would let two holders lock two different files).
  static Result<FileLock, SystemError> acquire(const std::filesystem::path& lock_file);

  // The lock is released when the object goes (closing the file releases it).

 private:
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace qv::common
