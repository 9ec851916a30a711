// Plain file access for the image library: an open file that closes itself, reads and writes
// at absolute offsets, and the errors of those operations worded as the player reads them.
//
// Every function runs on the caller's thread and keeps no state beyond the File object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace qv::patcher {

// An operating-system I/O failure, or one of the two short transfers the library names itself.
struct IoError {
  enum class Kind {
    Os,             // `code` is the system's error number
    UnexpectedEof,  // the file ended before a read was complete
    WriteZero,      // a write accepted no bytes
  };
  Kind kind = Kind::Os;
  int code = 0;

  static IoError os(int code) { return {Kind::Os, code}; }
  static IoError last();  // errno of the failed call
  static IoError from(const std::error_code& ec) { return os(ec.value()); }

  // "No such file or directory (os error 2)", "failed to fill whole buffer",
  // "failed to write whole buffer".
  std::string text() const;
};

// Length of the file at `path`, links followed.
Result<std::uint64_t, IoError> file_length(const std::filesystem::path& path);

class File {
 public:
  // Opens for reading only.
  static Result<File, IoError> open_read(const std::filesystem::path& path);
  // Opens an existing file for writing only: it is neither created nor truncated.
  static Result<File, IoError> open_write_existing(const std::filesystem::path& path);
  // Creates the file for writing, or truncates the one already there.
  static Result<File, IoError> create_or_truncate(const std::filesystem::path& path);

  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }

  // The open file's length from its metadata.
  Result<std::uint64_t, IoError> length() const;

  // Whether the `length` bytes from `offset` lie inside the file: UnexpectedEof when they do
  // not, as reading them would end. Always true for a length of 0.
  Status<IoError> holds(std::uint64_t offset, std::uint64_t length) const;

  // Exactly `length` bytes from `offset`, in a new buffer (empty for a length of 0, wherever
  // the offset points). A range that ends past the end of the file is refused with
  // UnexpectedEof before anything is allocated. A range inside the file is allocated whole, so
  // callers bound `length` when it comes from the file's own content. Interrupted reads are
  // retried.
  Result<std::vector<std::uint8_t>, IoError> read_at(std::uint64_t offset,
                                                     std::uint64_t length) const;

  // Fills all of `into` from `offset`; UnexpectedEof when the file ends first.
  Status<IoError> read_into(std::uint64_t offset, std::span<std::uint8_t> into) const;

  // Reads up to `size` bytes at the current position; 0 at the end of the file.
  Result<std::size_t, IoError> read_some(std::uint8_t* buffer, std::size_t size) const;

  // Writes all of `bytes` at `offset`. Interrupted writes are retried; a write that accepts
  // nothing fails with WriteZero.
  Status<IoError> write_all_at(std::uint64_t offset, const std::uint8_t* bytes,
                               std::size_t size) const;

  // Closes now, reporting a failure the destructor would have to swallow.
  Status<IoError> close();

 private:
  explicit File(int fd) : fd_(fd) {}
  static Result<File, IoError> open(const std::filesystem::path& path, int flags);

  int fd_ = -1;
};

// Copies the whole of `source` over `target` (created or truncated): common::copy_whole_file,
// its system error as an IoError. The output gets ordinary permissions, not the source's, so
// a read-only source still gives a writable copy.
Status<IoError> copy_whole_file(const std::filesystem::path& source,
                                const std::filesystem::path& target);

}  // namespace qv::patcher
