/*
 * Wraps POSIX file calls so that each failure comes back as an IoError value. A File owns one
 * descriptor from a successful open until close(), a move or its destructor gives it up, and -1
 * marks one that owns none. The positioned calls take absolute offsets and leave the descriptor's
 * position alone, while read_some advances it and so also works on a pipe. Transfers cut short by
 * a signal are started again, and the two short transfers the system reports without an error
 * number get kinds of their own.
 */
#include "patcher/io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/file_io.h"
#include "common/system_error.h"

namespace qv::patcher {
namespace {

// A NUL inside a path would silently cut it short at the system call; refuse it instead.
bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

// Call it straight after the failed system call, since any later call may overwrite errno.
IoError IoError::last() {
  return os(errno);
}

std::string IoError::text() const {
  switch (kind) {
    case Kind::Os:
      return common::SystemError{code}.text();
    case Kind::UnexpectedEof:
      return "failed to fill whole buffer";
    case Kind::WriteZero:
      return "failed to write whole buffer";
  }
  return {};
}

Result<std::uint64_t, IoError> file_length(const std::filesystem::path& path) {
  if (has_nul(path)) return Err{IoError::os(EINVAL)};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err{IoError::last()};
  return static_cast<std::uint64_t>(st.st_size);
}

Result<File, IoError> File::open(const std::filesystem::path& path, int flags) {
  if (has_nul(path)) return Err{IoError::os(EINVAL)};
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs this process starts. The mode 0666 counts
    // only with O_CREAT, and the process's umask narrows it.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{IoError::last()};
  return File(fd);
}

Result<File, IoError> File::open_read(const std::filesystem::path& path) {
  File file = TRY(open(path, O_RDONLY));
  // Reading a folder fails only at the first read on this system; report it at the open, as
  // a system that refuses to open folders for reading would.
  struct stat st {};
  // On either error return below, `file` goes out of scope and its destructor closes the
  // descriptor.
  if (::fstat(file.fd(), &st) != 0) return Err{IoError::last()};
  if (S_ISDIR(st.st_mode)) return Err{IoError::os(EISDIR)};
  return file;
}

Result<File, IoError> File::open_write_existing(const std::filesystem::path& path) {
  // Without O_TRUNC the contents stay, which apply_ppf relies on when it writes records over its
  // finished copy.
  return open(path, O_WRONLY);
}

Result<File, IoError> File::create_or_truncate(const std::filesystem::path& path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Status<IoError> File::close() {
  int fd = fd_;
  // Cleared before closing, so neither the destructor nor a second close() can close a number the
  // system may already have given to another file. An interrupted close counts as done.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Err{IoError::last()};
  return Ok{};
}

Result<std::uint64_t, IoError> File::length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Err{IoError::last()};
  return static_cast<std::uint64_t>(st.st_size);
}

Status<IoError> File::holds(std::uint64_t offset, std::uint64_t length) const {
  if (length == 0) return Ok{};
  const std::uint64_t file_len = TRY(this->length());
  // Compared by subtraction because offset + length could wrap. With a 100-byte file, offset 90
  // leaves 10 bytes, so a length of 20 is refused and 10 passes.
  if (offset > file_len || length > file_len - offset)
    return Err{IoError{IoError::Kind::UnexpectedEof}};
  return Ok{};
}

Result<std::vector<std::uint8_t>, IoError> File::read_at(std::uint64_t offset,
                                                         std::uint64_t length) const {
  if (length == 0) return std::vector<std::uint8_t>{};
  TRY(holds(offset, length));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
  TRY(read_into(offset, buffer));
  return buffer;
}

Status<IoError> File::read_into(std::uint64_t offset, std::span<std::uint8_t> into) const {
  // off_t is signed, so a larger offset would turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - into.size())
    return Err{IoError::os(EINVAL)};
  std::size_t done = 0;
  while (done < into.size()) {
    // pread may return less than asked: if 3000 of 4096 bytes arrive, the next turn asks for 1096
    // at offset + 3000.
    ssize_t got =
        ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::last()};
    }
    // The file ended early, or shrank since its length was taken.
    if (got == 0) return Err{IoError{IoError::Kind::UnexpectedEof}};
    done += static_cast<std::size_t>(got);
  }
  return Ok{};
}

// Makes a single transfer, which may be short before the end of the file, so callers loop until it
// returns 0.
Result<std::size_t, IoError> File::read_some(std::uint8_t* buffer, std::size_t size) const {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Err{IoError::last()};
  }
}

Status<IoError> File::write_all_at(std::uint64_t offset, const std::uint8_t* bytes,
                                   std::size_t size) const {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - size)
    return Err{IoError::os(EINVAL)};
  std::size_t done = 0;
  // A size of 0 skips the loop, so `bytes` may then be null, as an empty vector's data() can be.
  while (done < size) {
    ssize_t put = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::last()};
    }
    // Without this the loop would repeat forever, as `done` would not grow.
    if (put == 0) return Err{IoError{IoError::Kind::WriteZero}};
    done += static_cast<std::size_t>(put);
  }
  return Ok{};
}

Status<IoError> copy_whole_file(const std::filesystem::path& source,
                                const std::filesystem::path& target) {
  TRY_MAP(common::copy_whole_file(source, target),
          [](const common::SystemError& e) { return IoError::os(e.code); });
  return Ok{};
}

}  // namespace qv::patcher
