#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "common/fd.h"

namespace qv::common {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

Status<SystemError> write_all(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{SystemError::last()};
    }
    // A write that takes nothing would loop for ever; the device has no room.
    if (n == 0) return Err{SystemError{ENOSPC}};
    done += static_cast<std::size_t>(n);
  }
  return Ok{};
}

// The rest of `in` onto `out` through a buffer, from wherever a kernel copy stopped.
Status<SystemError> copy_by_reading(int in, int out) {
  auto buffer = std::make_unique<char[]>(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kCopyChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{SystemError::last()};
    }
    if (got == 0) return Ok{};
    if (auto put = write_all(out, buffer.get(), static_cast<std::size_t>(got)); !put) return put;
  }
}

// Copies with copy_file_range while the kernel can; false when it cannot for this pair of
// files (other file systems, special files), so that the caller goes on by reading.
Result<bool, SystemError> copy_in_kernel(int in, int out) {
  for (;;) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (moved > 0) continue;
    if (moved == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
        errno == EPERM || errno == ETXTBSY)
      return false;
    return Err{SystemError::last()};
  }
}

// A name beside `path` that this process has not used before: the process id keeps other
// processes' names apart, the counter this process's threads'.
std::filesystem::path temporary_name(const std::filesystem::path& path, std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  std::string name = path.filename().native();
  name += suffix;
  name += "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return path.parent_path() / name;
}

}  // namespace

Result<std::string, SystemError> read_file(const std::filesystem::path& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return Err{fd.error()};
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{SystemError::last()};
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

Status<SystemError> create_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return Ok{};
  if (dir.native().find('\0') != std::string::npos) return Err{SystemError{EINVAL}};  // see open_fd
  if (::mkdir(dir.c_str(), 0755) == 0) return Ok{};
  const int first = errno;
  struct stat st {};
  if (first == EEXIST) {
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
    return Err{SystemError{first}};
  }
  if (first != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir)
    return Err{SystemError{first}};
  if (auto parent = create_dirs(dir.parent_path()); !parent) return parent;
  if (::mkdir(dir.c_str(), 0755) == 0) return Ok{};
  const int second = errno;
  if (second == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
  return Err{SystemError{second}};
}

Status<SystemError> write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return Err{fd.error()};
  if (auto written = write_all(fd->get(), bytes.data(), bytes.size()); !written) return written;
  return fd->close();
}

Status<SystemError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 std::string_view temporary_suffix) {
  std::filesystem::path temporary = temporary_name(path, temporary_suffix);
  // O_EXCL: a name left behind by a writer that died is never reused, so never cut short.
  auto fd = open_fd(temporary, O_WRONLY | O_CREAT | O_EXCL);
  while (!fd && fd.error().code == EEXIST) {
    temporary = temporary_name(path, temporary_suffix);
    fd = open_fd(temporary, O_WRONLY | O_CREAT | O_EXCL);
  }
  if (!fd) return Err{fd.error()};
  auto written = write_all(fd->get(), bytes.data(), bytes.size());
  if (written) written = fd->close();
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = Err{SystemError::last()};
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Status<SystemError> copy_whole_file(const std::filesystem::path& source,
                                    const std::filesystem::path& target) {
  auto in = open_fd(source, O_RDONLY);
  if (!in) return Err{in.error()};
  // Reading a folder fails only at the first read on this system; say so before the target
  // is touched.
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return Err{SystemError::last()};
  if (S_ISDIR(st.st_mode)) return Err{SystemError{EISDIR}};
  // The target is the source under another name (a link, a hard link, "a/../b"): opening it
  // for writing would cut the one file both names lead to before a byte of it is read.
  struct stat there {};
  if (target.native().find('\0') == std::string::npos && ::stat(target.c_str(), &there) == 0 &&
      there.st_dev == st.st_dev && there.st_ino == st.st_ino)
    return Ok{};
  auto out = open_fd(target, O_WRONLY | O_CREAT | O_TRUNC);
  if (!out) return Err{out.error()};
  ::posix_fadvise(in->get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // The kernel copies without the bytes passing through this process, and may share the
  // blocks outright on file systems that can.
  auto in_kernel = copy_in_kernel(in->get(), out->get());
  if (!in_kernel) return Err{in_kernel.error()};
  if (!*in_kernel) {
    if (auto copied = copy_by_reading(in->get(), out->get()); !copied) return copied;
  }
  return out->close();
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {};
  struct stat sb {};
  for (const auto* p : {&a, &b})
    if (p->native().find('\0') != std::string::npos) return false;  // see open_fd
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace qv::common
