#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/fd.h"
#include "common/publish.h"

namespace qv::common {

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

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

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
    TRY(write_all(out, buffer.get(), static_cast<std::size_t>(got)));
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

// Whether `path` leads to the file that `file` describes (same device and inode, links
// followed); false when it cannot be examined.
bool leads_to(const std::filesystem::path& path, const struct stat& file) {
  struct stat there {};
  if (path.native().find('\0') != std::string::npos) return false;  // see open_fd
  return ::stat(path.c_str(), &there) == 0 && FileId::of(there) == FileId::of(file);
}

}  // namespace

Result<std::string, SystemError> read_file(const std::filesystem::path& path) {
  auto fd = TRY(open_fd(path, O_RDONLY));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{SystemError::last()};
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

Status<SystemError> create_dirs(const std::filesystem::path& dir, Flush flush) {
  if (dir.empty()) return Ok{};
  if (dir.native().find('\0') != std::string::npos) return Err{SystemError{EINVAL}};  // see open_fd
  auto made_here = [&]() -> Status<SystemError> {
    if (flush == Flush::No) return Ok{};
    const auto parent = dir.parent_path();
    return flush_path(parent.empty() ? std::filesystem::path(".") : parent);
  };
  if (::mkdir(dir.c_str(), 0755) == 0) return made_here();
  const int first = errno;
  struct stat st {};
  if (first == EEXIST) {
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
    return Err{SystemError{first}};
  }
  if (first != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir)
    return Err{SystemError{first}};
  TRY(create_dirs(dir.parent_path(), flush));
  if (::mkdir(dir.c_str(), 0755) == 0) return made_here();
  const int second = errno;
  if (second == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok{};
  return Err{SystemError{second}};
}

Status<SystemError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 std::string_view tag, mode_t mode) {
  remove_abandoned_siblings(path, {tag});
  auto [file, fd] = TRY(Staged::new_file(path, tag, mode));
  TRY(write_all(fd.get(), bytes.data(), bytes.size()));
  TRY(flush_fd(fd.get()));
  TRY(fd.close());
  return file.publish_over(path);
}

Status<SystemError> copy_whole_file(const std::filesystem::path& source,
                                    const std::filesystem::path& target, Flush flush) {
  auto in = TRY(open_fd(source, O_RDONLY));
  // Reading a folder fails only at the first read on this system; say so before the target
  // is touched.
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Err{SystemError::last()};
  if (S_ISDIR(st.st_mode)) return Err{SystemError{EISDIR}};
  // The target is the source under another name (a link, a hard link, "a/../b"): opening it
  // for writing would cut the one file both names lead to before a byte of it is read.
  if (leads_to(target, st)) return Ok{};
  auto out = TRY(open_fd(target, O_WRONLY | O_CREAT | O_TRUNC));
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // The kernel copies without the bytes passing through this process, and may share the
  // blocks outright on file systems that can.
  if (!TRY(copy_in_kernel(in.get(), out.get()))) TRY(copy_by_reading(in.get(), out.get()));
  if (flush == Flush::Yes) TRY(flush_fd(out.get()));
  return out.close();
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat file {};
  return a.native().find('\0') == std::string::npos && ::stat(a.c_str(), &file) == 0 &&
         leads_to(b, file);
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (path.native().find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileId::of(st);
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st {};
  return path.native().find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

Status<SystemError> link_or_copy(const std::filesystem::path& source,
                                 const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return Err{SystemError::last()};
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(target.c_str(), st.st_mode & 07777) != 0) return Err{SystemError::last()};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      TRY(link_or_copy(it->path(), target / it->path().filename()));
    }
    if (ec) return Err{SystemError::from(ec)};
    return Ok{};
  }
  if (::link(source.c_str(), target.c_str()) == 0) return Ok{};
  const int refused = errno;
  if (refused == EEXIST || refused == ENOENT || refused == ENOSPC || refused == EROFS)
    return Err{SystemError{refused}};
  // File systems without hard links, or not for this file.
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const auto to = std::filesystem::read_symlink(source, ec);
    if (ec) return Err{SystemError::from(ec)};
    if (::symlink(to.c_str(), target.c_str()) != 0) return Err{SystemError::last()};
    return Ok{};
  }
  if (!S_ISREG(st.st_mode)) return Err{SystemError{refused}};
  return copy_whole_file(source, target, Flush::Yes);
}

}  // namespace qv::common
