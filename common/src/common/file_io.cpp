#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::common {

Result<std::string, SystemError> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError::last();
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto err = SystemError::last();
      ::close(fd);
      return err;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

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
  if (auto parent = create_dirs(dir.parent_path()); !parent) return parent;
  if (::mkdir(dir.c_str(), 0755) == 0) return Ok{};
  const int second = errno;
  if (second == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
  return SystemError{second};
}

Status<SystemError> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError::last();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto err = SystemError::last();
      ::close(fd);
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return SystemError::last();
  return Ok{};
}

}  // namespace qv::common
