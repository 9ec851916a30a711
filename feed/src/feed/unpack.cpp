#include "feed/unpack.h"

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
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "archive/zip.h"
#include "common/fd.h"
#include "common/file_io.h"
#include "core/paths.h"
#include "feed/package.h"

namespace qv::feed {

namespace fs = std::filesystem;

namespace {

// The package's failure for an entry whose folder cannot be resolved, in the reader's words.
FeedError unresolved_entry(const std::error_code& ec) {
  const archive::ZipError error{archive::ZipErrorKind::Io, common::SystemError::from(ec).text()};
  return FeedError::bad_package(error.text());
}

// Writes one entry's data to a new file at `out`.
Status<FeedError> write_entry(const archive::ZipArchive& zip, size_t index, archive::EntryData data,
                              const fs::path& out) {
  common::Fd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return Err{io_error(common::SystemError::last())};
  common::SystemError write_failure{};
  const archive::ByteSink sink = [&](std::span<const uint8_t> bytes) {
    auto written =
        common::write_all(file.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!written) write_failure = written.error();
    return bool(written);
  };
  auto read = zip.read_entry(index, data, sink);
  if (!read) return Err{FeedError::io(read.error().text())};
  if (*read == archive::ReadStop::SinkStopped) return Err{io_error(write_failure)};
  if (auto closed = file.close(); !closed) return Err{io_error(closed.error())};
  return Ok{};
}

// For file systems that cannot exchange two names (network ones): the old folder is moved
// aside, then the new one in; what was there ends at `staged`'s name.
Status<common::SystemError> replace_by_renames(const fs::path& staged,
                                               const fs::path& destination) {
  const fs::path aside = private_sibling(destination, "old");
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::rename(destination.c_str(), aside.c_str()) != 0 && errno != ENOENT)
      return Err{common::SystemError::last()};
    if (::rename(staged.c_str(), destination.c_str()) == 0) {
      ::rename(aside.c_str(), staged.c_str());
      return Ok{};
    }
    // Another run put its folder there in between: move that aside in turn.
    if (errno != EEXIST && errno != ENOTEMPTY) {
      const auto failure = common::SystemError::last();
      ::rename(aside.c_str(), destination.c_str());
      return Err{failure};
    }
  }
  return Err{common::SystemError{EBUSY}};
}

// Puts the folder `staged` at `destination` in one step: whoever looks there sees the earlier
// whole folder or the new whole one, never a mix nor nothing. What was there (if anything)
// ends at `staged`'s name.
Status<common::SystemError> replace_folder(const fs::path& staged, const fs::path& destination) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
      return Ok{};
    if (errno == EINVAL || errno == ENOSYS) return replace_by_renames(staged, destination);
    if (errno != ENOENT) return Err{common::SystemError::last()};
    // Nothing there yet.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
      return Ok{};
    if (errno != EEXIST) return Err{common::SystemError::last()};  // else another run came first
  }
  return Err{common::SystemError{EBUSY}};
}

}  // namespace

fs::path private_sibling(const fs::path& path, std::string_view tag) {
  static std::atomic<uint64_t> calls{0};
  return path.parent_path() / (path.filename().string() + "." + std::string(tag) + "-" +
                               std::to_string(::getpid()) + "-" + std::to_string(calls++));
}

namespace {

// The process named by a private sibling of `name` ("{name}.{tag}-{process}-{n}"), if
// `file_name` is one.
std::optional<pid_t> sibling_owner(std::string_view file_name, std::string_view name) {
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
  return static_cast<pid_t>(*process);
}

bool process_gone(pid_t process) {
  return ::kill(process, 0) != 0 && errno == ESRCH;
}

}  // namespace

void remove_abandoned_siblings(const fs::path& path) {
  constexpr auto kUntouchedFor = std::chrono::minutes(10);
  const std::string name = path.filename().string();
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = sibling_owner(it->path().filename().string(), name);
    if (!owner || *owner == ::getpid() || !process_gone(*owner)) continue;
    std::error_code ignored;
    const auto changed = fs::symlink_status(it->path(), ignored).type() == fs::file_type::symlink
                             ? now
                             : fs::last_write_time(it->path(), ignored);
    if (ignored || now - changed < kUntouchedFor) continue;
    fs::remove_all(it->path(), ignored);
  }
}

fs::path destination_form(const fs::path& destination) {
  fs::path d = fs::absolute(destination).lexically_normal();
  if (!d.has_filename() && d.has_parent_path() && d != d.root_path()) d = d.parent_path();
  return d;
}

StagedFolder::~StagedFolder() {
  std::error_code ignored;  // what cannot be removed stays; it is in nobody's way
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Status<FeedError> StagedFolder::put_in_place(const fs::path& destination) {
  if (auto replaced = replace_folder(path_, destination); !replaced)
    return Err{io_error(replaced.error())};
  return Ok{};
}

Result<StagedFolder, FeedError> unpack_staged(const fs::path& archive_path,
                                              const fs::path& destination) {
  common::Fd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err{io_error(common::SystemError::last())};
  auto zip = archive::ZipArchive::read(fd.get());
  if (!zip) return Err{FeedError::bad_package(zip.error().text())};

  if (auto parent = common::create_dirs(destination.parent_path()); !parent)
    return Err{io_error(parent.error())};
  remove_abandoned_siblings(destination);
  const fs::path staging = private_sibling(destination, "unpacking");
  if (::mkdir(staging.c_str(), 0755) != 0) return Err{io_error(common::SystemError::last())};
  StagedFolder staged(staging);
  std::error_code ec;
  const fs::path root = fs::canonical(staged.path(), ec);
  if (ec) return Err{io_error(ec)};

  for (size_t i = 0; i < zip->entries().size(); ++i) {
    auto data = zip->open_entry(i);
    if (!data) return Err{FeedError::bad_package(data.error().text())};
    const archive::ZipEntry& entry = zip->entries()[i];
    if (!entry_name_stays_inside(entry.name)) continue;
    // Windows takes both separators; so does the archive's name here.
    std::string relative = entry.name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path out = staged.path() / fs::path(relative).lexically_normal();
    if (entry.is_folder()) {
      if (auto made = common::create_dirs(out); !made) return Err{io_error(made.error())};
      continue;
    }
    const fs::path parent = out.parent_path();
    if (auto made = common::create_dirs(parent); !made) return Err{io_error(made.error())};
    // A folder whose real place cannot be told might lie anywhere: refuse the package.
    const fs::path resolved = fs::canonical(parent, ec);
    if (ec) return Err{unresolved_entry(ec)};
    if (!core::lies_within(resolved, root)) continue;
    if (auto written = write_entry(*zip, i, *data, out); !written) return Err{written.error()};
  }
  return staged;
}

bool entry_name_stays_inside(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  // A root, a share ("\\server\share") or a device path all begin with a separator.
  if (!name.empty() && is_separator(name.front())) return false;
  // A drive ("C:", "C:x", "C:\x").
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  int depth = 0;
  size_t i = 0;
  while (i < name.size()) {
    size_t j = i;
    while (j < name.size() && !is_separator(name[j])) ++j;
    const std::string_view part = name.substr(i, j - i);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return true;
}

Result<fs::path, FeedError> extract_zip(const fs::path& archive_path, const fs::path& destination) {
  auto staged = unpack_staged(archive_path, destination_form(destination));
  if (!staged) return Err{staged.error()};
  if (auto placed = staged->put_in_place(destination_form(destination)); !placed)
    return Err{placed.error()};
  return destination;
}

}  // namespace qv::feed
