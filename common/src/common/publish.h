// Publishing the player's files and folders whole. Each is made under a private name beside
// where it goes, flushed to the disk, put in place by one rename, and the folder that holds it
// flushed in turn: a kill or a power cut at any moment leaves the old one or the new one,
// whole, and what the launcher reports done stays done. Private names carry the process that
// made them, so what a run that ended mid-way left behind can be told apart and removed.
//
// Platform calls: fdatasync and fsync; renameat2 (RENAME_EXCHANGE, RENAME_NOREPLACE), with
// plain renames and links where the file system has neither; kill(pid, 0) to see whether the
// process of a private name lives.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "common/fd.h"
#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

// Any thread. "{name}.{tag}-{process}-{n}" beside `path`: a name no other call uses, in this
// launcher or in a second one.
std::filesystem::path private_sibling(const std::filesystem::path& path, std::string_view tag);

// Whether `file_name` is a private sibling of a file or folder named `name`, of any tag.
bool is_private_sibling(std::string_view file_name, std::string_view name);

// Any thread. Removes the private siblings of `path` made with one of `tags`, or moved aside by
// `Staged::replace`, by runs that ended without tidying up (a launcher killed mid-write): those
// whose process no longer exists and which nothing has touched for ten minutes. What cannot be
// removed stays.
void remove_abandoned_siblings(const std::filesystem::path& path,
                               std::initializer_list<std::string_view> tags);

// Any thread. Flushes what was written to the open file, or to the file or folder at a path, to
// the disk. File systems that cannot flush a kind of file (EINVAL) count as done.
Status<SystemError> flush_fd(int fd);
Status<SystemError> flush_path(const std::filesystem::path& path);

// Any thread. Asks the system to start writing `length` bytes of the open file from `offset`
// to the disk now, without waiting for them. A writer that calls it as it goes finds little
// left to wait for when it flushes before publishing, instead of the whole file at once.
// Where the system cannot, nothing happens: the flush still does all the work.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

// Any thread. Flushes every file and folder below `root`, and `root` itself, deepest first;
// links are not followed.
Status<SystemError> flush_tree(const std::filesystem::path& root);

// A file or folder under a private name beside where it goes, removed when dropped unless it
// has been put in place. Any thread; one object belongs to one thread at a time.
class Staged {
 public:
  // A new, empty folder beside `destination`, named `private_sibling(destination, tag)`.
  static Result<Staged, SystemError> new_folder(const std::filesystem::path& destination,
                                                std::string_view tag);
  // A new, empty file beside `destination` with `mode` (less the umask), open for writing.
  static Result<std::pair<Staged, Fd>, SystemError> new_file(
      const std::filesystem::path& destination, std::string_view tag, mode_t mode = 0644);

  Staged(Staged&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Staged& operator=(Staged&&) = delete;
  Staged(const Staged&) = delete;
  ~Staged();

  const std::filesystem::path& path() const { return path_; }
  // `inside` (a path below this folder) as it lies once the folder is at `destination`.
  std::filesystem::path moved_to(const std::filesystem::path& destination,
                                 const std::filesystem::path& inside) const {
    return destination / inside.lexically_relative(path_);
  }

  // Flushes everything staged, puts it at `destination` in one step in place of whatever is
  // there, and flushes the folder that holds it. Whoever looks there sees the earlier whole
  // file or folder or the new whole one, never a mix nor nothing; what was there goes.
  Status<SystemError> replace(const std::filesystem::path& destination);
  // The same, only where nothing is yet: "File exists" when the name is taken, and the staged
  // file or folder stays for another try.
  Status<SystemError> place(const std::filesystem::path& destination);

 private:
  explicit Staged(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

}  // namespace qv::common
