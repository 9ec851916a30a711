// A file held in memory (memfd) with a path that opens it, for fuzz targets whose reader takes
// a path: nothing is left on disk when a run crashes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qv::fuzzing {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }

  const std::filesystem::path& path() const { return path_; }

  // The file becomes `length` bytes: zeros, with `bytes` written at `at`.
  void assign(std::uint64_t length, std::span<const std::uint8_t> bytes, std::uint64_t at = 0) {
    if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, static_cast<off_t>(length)) != 0) std::abort();
    if (!bytes.empty() && ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
                              static_cast<ssize_t>(bytes.size()))
      std::abort();
  }

  std::vector<std::uint8_t> contents() const {
    const off_t length = ::lseek(fd_, 0, SEEK_END);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    if (length > 0 && ::pread(fd_, out.data(), out.size(), 0) != length) std::abort();
    return out;
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace qv::fuzzing
