#include "common/publish.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/file_io.h"

namespace qv::common {

namespace fs = std::filesystem;

namespace {

// Attempts at a fresh private name, or at a rename that another run keeps getting ahead of.
constexpr int kAttempts = 16;
// How long a private name must have been left alone before a sweeper looks at its lock: a
// writer takes the lock right after making the name, never a minute later.
constexpr auto kSettleTime = std::chrono::minutes(1);

// The tag of a private sibling of `name` ("{name}.qv~{tag}-{process}-{n}"), if `file_name` is
// one.
std::optional<std::string_view> private_tag(std::string_view file_name, std::string_view name) {
  if (!file_name.starts_with(name)) return std::nullopt;
  std::string_view rest = file_name.substr(name.size());
  if (!rest.starts_with('.') || !rest.substr(1).starts_with(kPrivateMark)) return std::nullopt;
  rest.remove_prefix(1 + kPrivateMark.size());  // {tag}-{process}-{n}
  const size_t last = rest.rfind('-');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const size_t before = rest.rfind('-', last - 1);
  if (before == std::string_view::npos || before == 0) return std::nullopt;
  auto is_number = [](std::string_view digits) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && ec == std::errc{} && end == digits.data() + digits.size();
  };
  if (!is_number(rest.substr(before + 1, last - before - 1)) || !is_number(rest.substr(last + 1)))
    return std::nullopt;
  return rest.substr(0, before);
}

fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Takes the writer's lock on the open file or folder: `Wait::No` fails at once with "Resource
// temporarily unavailable" where someone holds it.
enum class Wait { Yes, No };
Status<SystemError> lock(int fd, Wait wait) {
  while (::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0)) != 0) {
    if (errno != EINTR) return Err{SystemError::last()};
  }
  return Ok{};
}

// Opens the file or folder at `path` itself (never a link's target) to hold its lock.
Result<Fd, SystemError> open_for_lock(const fs::path& path) {
  return open_fd(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

// The lock of the private name at `path`, taken at once, when it is ours to remove: nobody
// holds it, it is no link, and nothing changed it for a while. The entry locked is still the
// one at `path`.
std::optional<Fd> abandoned(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  const auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  if (std::chrono::system_clock::now() - changed < kSettleTime) return std::nullopt;
  auto fd = open_for_lock(path);
  if (!fd || !lock(fd->get(), Wait::No)) return std::nullopt;
  struct stat locked {};
  if (::fstat(fd->get(), &locked) != 0 || locked.st_dev != st.st_dev || locked.st_ino != st.st_ino)
    return std::nullopt;
  return std::move(*fd);
}

// Whether the open file or folder `fd` is the entry at `path` itself.
bool still_at(int fd, const fs::path& path) {
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && file_id(path) == FileId::of(opened);
}

// For file systems that cannot exchange two names: the earlier folder is locked and moved aside
// (a private sibling of the staged one), the folders flushed, then the new one renamed in; what
// was there ends at `staged`'s name. A failure before the new one is in puts the earlier one
// back.
Status<SystemError> replace_folder_by_renames(const fs::path& staged, const fs::path& destination) {
  const fs::path aside =
      private_sibling(folder_of(staged) / destination.filename(), kMovedAsideTag);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto earlier = open_for_lock(destination);
    if (earlier) {
      TRY(lock(earlier->get(), Wait::Yes));
      // Another run may have put its folder there while this one waited for the lock.
      if (!still_at(earlier->get(), destination)) continue;
      if (::rename(destination.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) continue;  // another run moved it meanwhile
        return Err{SystemError::last()};
      }
      if (auto flushed = flush_folders_of(destination, aside); !flushed) {
        ::rename(aside.c_str(), destination.c_str());
        return flushed;
      }
    } else if (earlier.error().code != ENOENT) {
      return Err{earlier.error()};
    }
    if (::rename(staged.c_str(), destination.c_str()) == 0) {
      if (earlier) ::rename(aside.c_str(), staged.c_str());
      return Ok{};
    }
    // Another run put its folder there in between: move that aside in turn.
    const int failure = errno;
    if (earlier) ::rename(aside.c_str(), destination.c_str());
    if (failure != EEXIST && failure != ENOTEMPTY) return Err{SystemError{failure}};
  }
  return Err{SystemError{EBUSY}};
}

// Puts the folder `staged` at `destination`. What was there (if anything) ends at `staged`'s
// name.
Status<SystemError> replace_folder(const fs::path& staged, const fs::path& destination) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto exchanged = exchange_names(staged, destination);
    if (exchanged) return Ok{};
    const int refused = exchanged.error().code;
    if (refused == EINVAL || refused == ENOSYS)
      return replace_folder_by_renames(staged, destination);
    if (refused != ENOENT) return exchanged;
    // Nothing there yet.
    auto moved = rename_where_free(staged, destination);
    if (moved || moved.error().code != EEXIST) return moved;  // else another run came first
  }
  return Err{SystemError{EBUSY}};
}

}  // namespace

fs::path private_sibling(const fs::path& path, std::string_view tag) {
  static std::atomic<uint64_t> calls{0};
  return path.parent_path() /
         (path.filename().string() + "." + std::string(kPrivateMark) + std::string(tag) + "-" +
          std::to_string(::getpid()) + "-" + std::to_string(calls++));
}

bool is_private_sibling(std::string_view file_name, std::string_view name) {
  return private_tag(file_name, name).has_value();
}

void remove_abandoned_siblings(const fs::path& path, std::initializer_list<std::string_view> tags) {
  const std::string name = path.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(folder_of(path), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file_name = it->path().filename().native();
    const auto tag = private_tag(file_name, name);
    if (!tag || std::find(tags.begin(), tags.end(), *tag) == tags.end()) continue;
    const auto locked = abandoned(it->path());
    if (!locked) continue;
    std::error_code ignored;  // what cannot be removed stays
    fs::remove_all(it->path(), ignored);
  }
}

Status<SystemError> exchange_names(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Ok{};
  return Err{SystemError::last()};
}

Status<SystemError> rename_where_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
  if (errno != EINVAL && errno != ENOSYS) return Err{SystemError::last()};
  // No such rename on this file system. A link is refused where a name is taken; a folder
  // cannot be linked, but a rename onto a folder that holds anything is refused too.
  if (is_real_folder(from)) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Ok{};
    return Err{SystemError{errno == ENOTEMPTY ? EEXIST : errno}};
  }
  if (::link(from.c_str(), to.c_str()) != 0) return Err{SystemError::last()};
  ::unlink(from.c_str());
  return Ok{};
}

Status<SystemError> flush_folders_of(const fs::path& a, const fs::path& b) {
  TRY(flush_path(folder_of(a)));
  if (folder_of(a) != folder_of(b)) TRY(flush_path(folder_of(b)));
  return Ok{};
}

Status<SystemError> flush_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) return Ok{};  // nothing to flush on this kind of file
    return Err{SystemError::last()};
  }
  return Ok{};
}

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

Status<SystemError> flush_path(const fs::path& path) {
  // O_NONBLOCK: opening a pipe for reading must not wait for a writer.
  auto fd = TRY(open_fd(path, O_RDONLY | O_NONBLOCK));
  TRY(flush_fd(fd.get()));
  return fd.close();
}

Status<SystemError> flush_tree(const fs::path& root) {
  if (is_real_folder(root)) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      const auto type = it->symlink_status(ec).type();
      if (ec) break;
      if (type != fs::file_type::directory && type != fs::file_type::regular) continue;
      TRY(flush_tree(it->path()));
    }
    if (ec) return Err{SystemError::from(ec)};
  }
  return flush_path(root);
}

Result<Staged, SystemError> Staged::new_folder_at(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return Err{SystemError::last()};
  Staged staged(path, Fd(-1));  // removed again if it cannot be locked
  auto held = TRY(open_for_lock(path));
  TRY(lock(held.get(), Wait::No));
  staged.lock_ = std::move(held);
  return staged;
}

Result<std::pair<Staged, Fd>, SystemError> Staged::new_file_at(const fs::path& path, mode_t mode) {
  auto fd = TRY(open_fd(path, O_WRONLY | O_CREAT | O_EXCL, mode));
  Staged staged(path, Fd(-1));
  TRY(lock(fd.get(), Wait::No));
  // The lock belongs to the open file, which the copy keeps open when the writer closes.
  Fd held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (held.get() < 0) return Err{SystemError::last()};
  staged.lock_ = std::move(held);
  return std::pair<Staged, Fd>(std::move(staged), std::move(fd));
}

Result<Staged, SystemError> Staged::new_folder(const fs::path& beside, std::string_view tag) {
  for (int attempt = 0;; ++attempt) {
    auto made = new_folder_at(private_sibling(beside, tag));
    // A name a second launcher (another sandbox, another machine) took with the same numbers.
    if (made || made.error().code != EEXIST || attempt == kAttempts) return made;
  }
}

Result<std::pair<Staged, Fd>, SystemError> Staged::new_file(const fs::path& beside,
                                                            std::string_view tag, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    auto made = new_file_at(private_sibling(beside, tag), mode);
    if (made || made.error().code != EEXIST || attempt == kAttempts) return made;
  }
}

Staged::~Staged() {
  std::error_code ignored;  // what cannot be removed stays; it is in nobody's way
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Status<SystemError> Staged::publish_over(const fs::path& destination) {
  TRY(flush_tree(path_));
  if (is_real_folder(path_)) {
    TRY(replace_folder(path_, destination));
  } else if (::rename(path_.c_str(), destination.c_str()) != 0) {
    return Err{SystemError::last()};
  }
  return flush_folders_of(destination, path_);
}

Status<SystemError> Staged::publish_where_free(const fs::path& destination) {
  TRY(flush_tree(path_));
  TRY(rename_where_free(path_, destination));
  return flush_folders_of(destination, path_);
}

}  // namespace qv::common
