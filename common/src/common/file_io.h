// Whole-file reads and writes, copies and folder creation with the system's own error kept,
// for the files the launcher owns or edits (settings, the emulator's settings file, save data,
// downloads, patched images). Every function runs on the caller's thread and keeps no state.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

// The whole content of a file as bytes.
Result<std::string, SystemError> read_file(const std::filesystem::path& path);

// Writes all `size` bytes at `bytes` to the open file `fd`, again where a write was
// interrupted or took part. A write that takes nothing fails with "No space left on device"
// rather than being tried again for ever.
Status<SystemError> write_all(int fd, const char* bytes, std::size_t size);

enum class Flush { No, Yes };

// Creates `dir` and any missing parents, flushing the folder each new one was added to, so
// that a folder made here survives a power cut with what is then published in it. A file
// where a folder belongs fails with the error mkdir gave (File exists, or Not a directory below
// a file), not a synthesized one. `Flush::No` leaves the flushing to the caller: inside a
// staged folder, which is flushed whole before it is published, a flush now would only wait
// for the disk.
Status<SystemError> create_dirs(const std::filesystem::path& dir, Flush flush = Flush::Yes);

// Publishes `bytes` as the whole file at `path`, created with `mode` (less the umask): they
// go to a private sibling ("state.json.qv~{tag}-{process}-{n}"), which is flushed to the disk and
// renamed over `path`, and the folder is flushed after it (common/publish.h). Readers, a kill
// or a power cut see the old or the new whole file, never a torn one, nor a new one that is
// empty. What runs of this tag that ended mid-write left beside `path` is removed first. On
// failure `path` is untouched and the private file is removed.
Status<SystemError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 std::string_view tag, mode_t mode = 0644);

// Copies the whole of `source` over `target` (created or cut to nothing), letting the kernel
// move the bytes where it can (copy_file_range) and reading and writing 1 MiB at a time where
// it cannot. The copy gets ordinary permissions, not the source's, so a read-only source still
// gives a writable copy. A target that is the source itself under another name (a link, a
// hard link) is left alone: nothing is copied. A folder on either side, a full disk and the
// like fail with the system's own error; on failure the target may remain, partly written.
// `Flush::Yes` flushes the copy through the descriptor that wrote it before closing it.
Status<SystemError> copy_whole_file(const std::filesystem::path& source,
                                    const std::filesystem::path& target, Flush flush = Flush::No);

// Whether the two paths lead to one file (same device and inode, links followed): false when
// either cannot be examined.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// What a file or folder is, whatever name or path reaches it now: its device and inode.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;

  static FileId of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
};

// The entry at `path` itself (a link is not followed); none when nothing can be examined there.
std::optional<FileId> file_id(const std::filesystem::path& path);

// Whether a folder, not a link to one, is at `path`.
bool is_real_folder(const std::filesystem::path& path);

// Makes `target`, which must not exist, hold what `source` holds without writing its bytes
// again: a hard link where the file system allows one, else a flushed copy (a link is carried
// as a link). A folder is made afresh, with its mode, and its entries carried the same way.
Status<SystemError> link_or_copy(const std::filesystem::path& source,
                                 const std::filesystem::path& target);

}  // namespace qv::common
