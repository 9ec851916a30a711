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

namespace qv::common {

namespace fs = std::filesystem;

namespace {

// Attempts at a fresh private name, or at a rename that another run keeps getting ahead of.
constexpr int kAttempts = 16;
// The earlier folder, moved aside where two names cannot be exchanged.
constexpr std::string_view kMovedAsideTag = "aside";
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

// A folder, not a link to one.
bool is_real_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

// Flushes the folder of `a`, and that of `b` when it is another one.
Status<SystemError> flush_folders(const fs::path& a, const fs::path& b) {
  TRY(flush_path(folder_of(a)));
  if (folder_of(a) != folder_of(b)) TRY(flush_path(folder_of(b)));
  return Ok{};
}

// For file systems that cannot exchange two names: the earlier folder is locked and moved aside
// (a private sibling of the staged one), the folders flushed, then the new one renamed in; what
// was there ends at `staged`'s name. The lock tells `restore_moved_aside` that this run still
// goes on.
Status<SystemError> replace_folder_by_renames(const fs::path& staged, const fs::path& destination) {
  const fs::path aside =
      private_sibling(folder_of(staged) / destination.filename(), kMovedAsideTag);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto earlier = open_for_lock(destination);
    if (earlier) {
      TRY(lock(earlier->get(), Wait::Yes));
      if (::rename(destination.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) continue;  // another run moved it meanwhile
        return Err{SystemError::last()};
      }
      TRY(flush_folders(destination, aside));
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
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
      return Ok{};
    if (errno == EINVAL || errno == ENOSYS) return replace_folder_by_renames(staged, destination);
    if (errno != ENOENT) return Err{SystemError::last()};
    // Nothing there yet.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
      return Ok{};
    if (errno == EINVAL || errno == ENOSYS) return replace_folder_by_renames(staged, destination);
    if (errno != EEXIST) return Err{SystemError::last()};  // else another run came first
  }
  return Err{SystemError{EBUSY}};
}

// Renames `staged` to `destination` only where nothing is; "File exists" otherwise.
Status<SystemError> rename_if_free(const fs::path& staged, const fs::path& destination,
                                   bool folder) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return Ok{};
  if (errno != EINVAL && errno != ENOSYS) return Err{SystemError::last()};
  // No such rename on this file system. A link is refused where a name is taken; a folder
  // cannot be linked, but a rename onto a folder that holds anything is refused too.
  if (folder) {
    if (::rename(staged.c_str(), destination.c_str()) == 0) return Ok{};
    return Err{SystemError{errno == ENOTEMPTY ? EEXIST : errno}};
  }
  if (::link(staged.c_str(), destination.c_str()) != 0) return Err{SystemError::last()};
  ::unlink(staged.c_str());
  return Ok{};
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
    if (!tag || (*tag != kMovedAsideTag && std::find(tags.begin(), tags.end(), *tag) == tags.end()))
      continue;
    const auto locked = abandoned(it->path());
    if (!locked) continue;
    std::error_code ignored;  // what cannot be removed stays
    fs::remove_all(it->path(), ignored);
  }
}

Result<bool, SystemError> restore_moved_aside(const fs::path& destination,
                                              const fs::path& aside_folder) {
  struct stat st {};
  if (::lstat(destination.c_str(), &st) == 0) return false;
  if (errno != ENOENT) return Err{SystemError::last()};
  const std::string name = destination.filename().string();
  std::error_code ec;
  std::optional<fs::path> latest;
  fs::file_time_type latest_time{};
  for (fs::directory_iterator it(aside_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file_name = it->path().filename().native();
    if (private_tag(file_name, name) != kMovedAsideTag) continue;
    if (!is_real_folder(it->path())) continue;
    std::error_code when;
    const auto changed = fs::last_write_time(it->path(), when);
    if (!when && (!latest || changed > latest_time)) {
      latest = it->path();
      latest_time = changed;
    }
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return Err{SystemError::from(ec)};
  if (!latest) return false;
  // Held while it is renamed back: a run still going on holds it already.
  const auto held = TRY(open_for_lock(*latest));
  if (!lock(held.get(), Wait::No)) return false;
  TRY(rename_if_free(*latest, destination, true));
  TRY(flush_folders(destination, *latest));
  return true;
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

Result<Staged, SystemError> Staged::new_folder(const fs::path& beside, std::string_view tag) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = private_sibling(beside, tag);
    if (::mkdir(path.c_str(), 0755) == 0) {
      Staged staged(std::move(path), Fd(-1));
      auto held = TRY(open_for_lock(staged.path_));
      TRY(lock(held.get(), Wait::No));
      staged.lock_ = std::move(held);
      return staged;
    }
    // A name a second launcher (another sandbox, another machine) took with the same numbers.
    if (errno != EEXIST || attempt == kAttempts) return Err{SystemError::last()};
  }
}

Result<std::pair<Staged, Fd>, SystemError> Staged::new_file(const fs::path& beside,
                                                            std::string_view tag, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = private_sibling(beside, tag);
    auto fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd) {
      Staged staged(std::move(path), Fd(-1));
      TRY(lock(fd->get(), Wait::No));
      // The lock belongs to the open file, which the copy keeps open when the writer closes.
      Fd held(::fcntl(fd->get(), F_DUPFD_CLOEXEC, 0));
      if (held.get() < 0) return Err{SystemError::last()};
      staged.lock_ = std::move(held);
      return std::pair<Staged, Fd>(std::move(staged), std::move(*fd));
    }
    if (fd.error().code != EEXIST || attempt == kAttempts) return Err{fd.error()};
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
  return flush_folders(destination, path_);
}

Status<SystemError> Staged::publish_where_free(const fs::path& destination) {
  TRY(flush_tree(path_));
  TRY(rename_if_free(path_, destination, is_real_folder(path_)));
  return flush_folders(destination, path_);
}

}  // namespace qv::common
