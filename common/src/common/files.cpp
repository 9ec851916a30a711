/*
 * Creates folder chains and writes files through direct system calls, returning the failing step's
 * errno.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::common {

Status<SystemError> create_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return Ok{};
  if (::mkdir(dir.c_str(), 0755) == 0) return Ok{};
  const int first = errno;
  struct stat st {};
  if (first == EEXIST) {
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
    return SystemError{first};
  }
  if (first != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir)
    return SystemError{first};
  // For a/b/c with only a present, this makes a/b, then the retry below makes c.
  if (auto parent = create_dirs(dir.parent_path()); !parent) return parent;
  if (::mkdir(dir.c_str(), 0755) == 0) return Ok{};
  const int second = errno;
  // The folder may exist by now: another process made it, or `dir` is "a/b/", whose parent "a/b"
  // was just created.
  if (second == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
  return SystemError{second};
}

Status<SystemError> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError::last();
  size_t done = 0;
  while (done < bytes.size()) {
    // May take fewer bytes than asked; `done` marks where to resume.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto err = SystemError::last();
      ::close(fd);
      return err;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return SystemError::last();
  return Ok{};
}

}  // namespace qv::common
