#include "common/publish.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qv::common {

namespace fs = std::filesystem;

namespace {

// Attempts at a fresh private name, or at a rename that another run keeps getting ahead of.
constexpr int kAttempts = 16;
// The earlier folder, moved aside where two names cannot be exchanged.
constexpr std::string_view kMovedAsideTag = "old";

struct SiblingName {
  std::string_view tag;
  pid_t process;
};

// The tag and process of a private sibling of `name` ("{name}.{tag}-{process}-{n}"), if
// `file_name` is one.
std::optional<SiblingName> parse_sibling(std::string_view file_name, std::string_view name) {
  if (file_name.size() <= name.size() + 1 || !file_name.starts_with(name) ||
      file_name[name.size()] != '.')
    return std::nullopt;
  const std::string_view rest = file_name.substr(name.size() + 1);  // {tag}-{process}-{n}
  const size_t last = rest.rfind('-');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const size_t before = rest.rfind('-', last - 1);
  if (before == std::string_view::npos || before == 0) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<uint64_t> {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  const auto process = number(rest.substr(before + 1, last - before - 1));
  if (!process || !number(rest.substr(last + 1)) || *process == 0 ||
      *process > static_cast<uint64_t>(std::numeric_limits<pid_t>::max()))
    return std::nullopt;
  return SiblingName{rest.substr(0, before), static_cast<pid_t>(*process)};
}

bool process_gone(pid_t process) {
  return ::kill(process, 0) != 0 && errno == ESRCH;
}

fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool is_folder_itself(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For file systems that cannot exchange two names (network ones): the old folder is moved
// aside, then the new one in; what was there ends at `staged`'s name.
Status<SystemError> replace_folder_by_renames(const fs::path& staged, const fs::path& destination) {
  const fs::path aside = private_sibling(destination, kMovedAsideTag);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::rename(destination.c_str(), aside.c_str()) != 0 && errno != ENOENT)
      return Err{SystemError::last()};
    if (::rename(staged.c_str(), destination.c_str()) == 0) {
      ::rename(aside.c_str(), staged.c_str());
      return Ok{};
    }
    // Another run put its folder there in between: move that aside in turn.
    if (errno != EEXIST && errno != ENOTEMPTY) {
      const auto failure = SystemError::last();
      ::rename(aside.c_str(), destination.c_str());
      return Err{failure};
    }
  }
  return Err{SystemError{EBUSY}};
}

// Puts the folder `staged` at `destination` in one step. What was there (if anything) ends at
// `staged`'s name.
Status<SystemError> replace_folder(const fs::path& staged, const fs::path& destination) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
      return Ok{};
    if (errno == EINVAL || errno == ENOSYS) return replace_folder_by_renames(staged, destination);
    if (errno != ENOENT) return Err{SystemError::last()};
    // Nothing there yet.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
      return Ok{};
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
  return path.parent_path() / (path.filename().string() + "." + std::string(tag) + "-" +
                               std::to_string(::getpid()) + "-" + std::to_string(calls++));
}

bool is_private_sibling(std::string_view file_name, std::string_view name) {
  return parse_sibling(file_name, name).has_value();
}

void remove_abandoned_siblings(const fs::path& path, std::initializer_list<std::string_view> tags) {
  constexpr auto kUntouchedFor = std::chrono::minutes(10);
  const std::string name = path.filename().string();
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder_of(path), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file_name = it->path().filename().string();
    const auto sibling = parse_sibling(file_name, name);
    if (!sibling ||
        (sibling->tag != kMovedAsideTag &&
         std::find(tags.begin(), tags.end(), sibling->tag) == tags.end()) ||
        sibling->process == ::getpid() || !process_gone(sibling->process))
      continue;
    std::error_code ignored;
    const auto changed = fs::symlink_status(it->path(), ignored).type() == fs::file_type::symlink
                             ? now
                             : fs::last_write_time(it->path(), ignored);
    if (ignored || now - changed < kUntouchedFor) continue;
    fs::remove_all(it->path(), ignored);
  }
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
  auto fd = open_fd(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return Err{fd.error()};
  if (auto flushed = flush_fd(fd->get()); !flushed) return flushed;
  return fd->close();
}

Status<SystemError> flush_tree(const fs::path& root) {
  if (is_folder_itself(root)) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      const auto type = it->symlink_status(ec).type();
      if (ec) break;
      if (type != fs::file_type::directory && type != fs::file_type::regular) continue;
      if (auto flushed = flush_tree(it->path()); !flushed) return flushed;
    }
    if (ec) return Err{SystemError::from(ec)};
  }
  return flush_path(root);
}

Result<Staged, SystemError> Staged::new_folder(const fs::path& destination, std::string_view tag) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = private_sibling(destination, tag);
    if (::mkdir(path.c_str(), 0755) == 0) return Staged(std::move(path));
    // The name of a process that ended and whose id came back to this one.
    if (errno != EEXIST || attempt == kAttempts) return Err{SystemError::last()};
  }
}

Result<std::pair<Staged, Fd>, SystemError> Staged::new_file(const fs::path& destination,
                                                            std::string_view tag, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = private_sibling(destination, tag);
    auto fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd) return std::pair<Staged, Fd>(Staged(std::move(path)), std::move(*fd));
    if (fd.error().code != EEXIST || attempt == kAttempts) return Err{fd.error()};
  }
}

Staged::~Staged() {
  std::error_code ignored;  // what cannot be removed stays; it is in nobody's way
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Status<SystemError> Staged::replace(const fs::path& destination) {
  if (auto flushed = flush_tree(path_); !flushed) return flushed;
  if (is_folder_itself(path_)) {
    if (auto replaced = replace_folder(path_, destination); !replaced) return replaced;
  } else if (::rename(path_.c_str(), destination.c_str()) != 0) {
    return Err{SystemError::last()};
  }
  return flush_path(folder_of(destination));
}

Status<SystemError> Staged::place(const fs::path& destination) {
  if (auto flushed = flush_tree(path_); !flushed) return flushed;
  if (auto placed = rename_if_free(path_, destination, is_folder_itself(path_)); !placed)
    return placed;
  return flush_path(folder_of(destination));
}

}  // namespace qv::common
