// Publishing the player's files and folders whole. Each is made under a private name beside
// where it goes, flushed to the disk, put in place by one rename, and the folder that holds it
// flushed in turn: a kill or a power cut at any moment leaves the old one or the new one,
// whole, and what the launcher reports done stays done.
//
// What is ours: only names that carry our mark, ".qv~" ("{name}.qv~{tag}-{process}-{n}"),
// which no player types. Their writer holds an exclusive flock on them for as long as it
// writes, so what a run that ended mid-way left behind is told apart by a lock nobody holds,
// not by a process id (ids come back, and a launcher in another sandbox sharing the folder is
// invisible to this one). Limits: flock is local to one machine; where a folder is shared
// over the network (NFS, SMB), another machine's lock may not be seen.
//
// Platform calls: fsync; flock; renameat2 (RENAME_EXCHANGE, RENAME_NOREPLACE), with plain
// renames and links where the file system has neither.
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

// The mark of a private name, after the name it stands beside and a dot.
inline constexpr std::string_view kPrivateMark = "qv~";
// The tag of a folder that `Staged::publish_over` moved aside where two names cannot be
// exchanged.
inline constexpr std::string_view kMovedAsideTag = "aside";

// Any thread. "{name}.qv~{tag}-{process}-{n}" beside `path`: a name no other call uses, in
// this launcher or in a second one.
std::filesystem::path private_sibling(const std::filesystem::path& path, std::string_view tag);

// Whether `file_name` is a private sibling of a file or folder named `name`, of any tag.
bool is_private_sibling(std::string_view file_name, std::string_view name);

// Any thread. Removes the private siblings of `path` made with one of `tags` (`kMovedAsideTag`
// for what `Staged::publish_over` moved aside) that runs which ended without tidying up left (a
// launcher killed mid-write): those that carry the mark, whose lock can be taken at once, and
// which nothing touched for a minute (a writer takes its lock right after making the name).
// Anything else, a look-alike player's file above all, stays; so does what cannot be removed.
void remove_abandoned_siblings(const std::filesystem::path& path,
                               std::initializer_list<std::string_view> tags);

// Any thread. Gives the names of `a` and `b`, which must both exist, to each other in one step.
// "Invalid argument" where the file system cannot (NTFS through ntfs-3g, exFAT, network
// shares); "Invalid cross-device link" or "Device or resource busy" where one of them cannot be
// renamed there at all (another file system, an overlay's lower layer, a mount point).
Status<SystemError> exchange_names(const std::filesystem::path& a, const std::filesystem::path& b);

// Any thread. Renames `from` to `to` only where nothing is at `to`: "File exists" otherwise.
// Where the file system has no such rename, a file is linked and unlinked, and a folder renamed
// (which the system refuses over a folder that holds anything).
Status<SystemError> rename_where_free(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// Any thread. Flushes the folder that holds `a`, and the one that holds `b` when it is another.
Status<SystemError> flush_folders_of(const std::filesystem::path& a,
                                     const std::filesystem::path& b);

// Any thread. Flushes what was written to the open file, or to the file or folder at a path, to
// the disk. File systems that cannot flush a kind of file (EINVAL) count as done. A writer
// flushes the descriptor it wrote with (a write-back error is reported there); the path form
// is for folders and for what others wrote.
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

// A file or folder under a private name, removed when dropped unless it has been put in place.
// It is locked (flock) from its making until it is dropped, which tells every sweeper that its
// writer lives. Any thread; one object belongs to one thread at a time.
class Staged {
 public:
  // A new, empty folder named `private_sibling(beside, tag)`: beside where it goes, or beside
  // the same name in another folder of the same file system.
  static Result<Staged, SystemError> new_folder(const std::filesystem::path& beside,
                                                std::string_view tag);
  // A new, empty file named `private_sibling(beside, tag)` with `mode` (less the umask), open
  // for writing.
  static Result<std::pair<Staged, Fd>, SystemError> new_file(const std::filesystem::path& beside,
                                                             std::string_view tag,
                                                             mode_t mode = 0644);
  // The same at a private name chosen beforehand (`private_sibling`), for a writer that
  // records the name before making it: "File exists" when it is taken.
  static Result<Staged, SystemError> new_folder_at(const std::filesystem::path& path);
  static Result<std::pair<Staged, Fd>, SystemError> new_file_at(const std::filesystem::path& path,
                                                                mode_t mode = 0644);

  Staged(Staged&& other) noexcept
      : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
  Staged& operator=(Staged&&) = delete;
  Staged(const Staged&) = delete;
  ~Staged();

  const std::filesystem::path& path() const { return path_; }
  // `inside` (a path below this folder) as it lies once the folder is at `destination`.
  std::filesystem::path moved_to(const std::filesystem::path& destination,
                                 const std::filesystem::path& inside) const {
    return destination / inside.lexically_relative(path_);
  }

  // Flushes everything staged, puts it at `destination` in place of whatever is there, and
  // flushes the folders involved; what was there goes. A file, or a folder where the file
  // system exchanges two names, takes the name in one step. Elsewhere (NTFS through ntfs-3g,
  // exFAT, network shares) the earlier folder is first moved aside, locked, under a private
  // name beside this one, the folder flushed, and then the new one renamed in; a failure in
  // between puts the earlier one back, but a kill there leaves nothing at `destination` (the
  // moved-aside folder goes with the next sweep of `kMovedAsideTag`). Writers that must never
  // leave that gap keep a record of their own (ppsspp's save swap). "Invalid cross-device link"
  // where the two cannot be renamed into each other's place (another file system, an overlay's
  // lower layer): nothing has changed then.
  Status<SystemError> publish_over(const std::filesystem::path& destination);
  // Puts it at `destination` only where nothing is yet: "File exists" when the name is taken,
  // and the staged file or folder stays for another try.
  Status<SystemError> publish_where_free(const std::filesystem::path& destination);

  // Leaves whatever lies at the private name to a writer that keeps a record of it and puts it
  // in place itself: it is no longer removed when this object goes. The lock is still held
  // until then.
  void keep() { path_.clear(); }

 private:
  Staged(std::filesystem::path path, Fd lock) : path_(std::move(path)), lock_(std::move(lock)) {}

  std::filesystem::path path_;
  Fd lock_;  // the writer's lock, held while the object lives
};

}  // namespace qv::common
