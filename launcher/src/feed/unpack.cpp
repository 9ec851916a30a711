#include "feed/unpack.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "feed/package.h"
#include "feed/zip.h"
#include "lib/paths.h"

namespace qv::launcher::feed {

namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting a failure (a delayed write error shows here).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes one entry's data to a new file at `out`.
Status<FeedError> write_entry(const ZipArchive& archive, size_t index, EntryData data,
                              const fs::path& out) {
  Fd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return io_error(common::SystemError::last());
  common::SystemError write_failure{};
  const ByteSink sink = [&](std::span<const uint8_t> bytes) {
    if (write_all(file.get(), bytes)) return true;
    write_failure = common::SystemError::last();
    return false;
  };
  auto read = archive.read_entry(index, data, sink);
  if (!read) return FeedError::io(read.error().text());
  if (*read == ReadStop::SinkStopped) return io_error(write_failure);
  if (!file.close()) return io_error(common::SystemError::last());
  return Ok{};
}

// Entries written on helper threads while the next ones are read and opened: a package's
// large patch takes most of the time, and its notes and save files need not wait for it.
// Failures come out as unpacking entry after entry would: the earliest entry's that failed.
class EntryWriters {
 public:
  // What an entry's decoder holds while it runs.
  enum class Decoder {
    Light,     // little memory (stored, deflate, Deflate64)
    Windowed,  // a window of several MiB (LZMA, XZ, Zstandard): one such entry at a time
    Threaded,  // several threads and their tables (bzip2): alone
  };

  EntryWriters() = default;
  EntryWriters(const EntryWriters&) = delete;
  EntryWriters& operator=(const EntryWriters&) = delete;
  ~EntryWriters() { wait_all(); }

  // Waits for the entries that write at `path`, inside it or at one of its parents, so that a
  // later entry of the same name overwrites an earlier one as it would one by one.
  void make_way(const fs::path& path) {
    const std::string& p = path.native();
    auto related = [&p](const Running& r) {
      const bool shorter_first = p.size() < r.path.size();
      const std::string& shorter = shorter_first ? p : r.path;
      const std::string& longer = shorter_first ? r.path : p;
      return longer.compare(0, shorter.size(), shorter) == 0 &&
             (longer.size() == shorter.size() || longer[shorter.size()] == '/');
    };
    if (std::any_of(running_.begin(), running_.end(), related)) wait_all();
  }

  // Writes entry `index`, whose file is `path` (after make_way), by `write`: entries of
  // kLargeEntry bytes or more on a helper thread, smaller ones in place.
  void run(size_t index, const fs::path& path, uint64_t size, Decoder decoder,
           const std::function<Status<FeedError>()>& write) {
    if (failure_) return;  // nothing after a failed entry counts
    if (decoder == Decoder::Threaded) wait_all();
    if (decoder == Decoder::Windowed) {
      while (std::any_of(running_.begin(), running_.end(), [](auto& r) { return r.windowed; }))
        wait_for_first();
    }
    if (decoder == Decoder::Threaded || size < kLargeEntry) return note(index, write());
    while (running_.size() >= kHelpers) wait_for_first();
    try {
      running_.push_back({index, path.native(), decoder == Decoder::Windowed,
                          std::async(std::launch::async, write)});
    } catch (const std::system_error&) {
      note(index, write());  // no thread to be had
    }
  }

  // Waits for every entry started: the earliest failure among them, else `failure`.
  FeedError failure_or(FeedError failure) {
    wait_all();
    return failure_ ? failure_->second : std::move(failure);
  }
  Status<FeedError> finish() {
    wait_all();
    if (failure_) return failure_->second;
    return Ok{};
  }

 private:
  // Entries from this size on are worth a thread of their own.
  static constexpr uint64_t kLargeEntry = uint64_t{1} << 20;
  static constexpr size_t kHelpers = 2;

  struct Running {
    size_t index;
    std::string path;
    bool windowed;
    std::future<Status<FeedError>> done;
  };

  void note(size_t index, Status<FeedError> written) {
    if (!written && (!failure_ || index < failure_->first))
      failure_.emplace(index, written.error());
  }
  void wait_for_first() {
    Running r = std::move(running_.front());
    running_.erase(running_.begin());
    note(r.index, r.done.get());
  }
  void wait_all() {
    while (!running_.empty()) wait_for_first();
  }

  std::vector<Running> running_;
  std::optional<std::pair<size_t, FeedError>> failure_;
};

EntryWriters::Decoder decoder_of(const ZipEntry& entry) {
  switch (static_cast<ZipMethod>(entry.method)) {
    case ZipMethod::Bzip2:
      return EntryWriters::Decoder::Threaded;
    case ZipMethod::Lzma:
    case ZipMethod::Xz:
    case ZipMethod::Zstandard:
    case ZipMethod::ZstandardOld:
      return EntryWriters::Decoder::Windowed;
    default:
      return EntryWriters::Decoder::Light;
  }
}

// For file systems that cannot exchange two names (network ones): the old folder is moved
// aside, then the new one in; what was there ends at `staged`'s name.
Status<common::SystemError> replace_by_renames(const fs::path& staged,
                                               const fs::path& destination) {
  const fs::path aside = private_sibling(destination, "old");
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::rename(destination.c_str(), aside.c_str()) != 0 && errno != ENOENT)
      return common::SystemError::last();
    if (::rename(staged.c_str(), destination.c_str()) == 0) {
      ::rename(aside.c_str(), staged.c_str());
      return Ok{};
    }
    // Another run put its folder there in between: move that aside in turn.
    if (errno != EEXIST && errno != ENOTEMPTY) {
      const auto failure = common::SystemError::last();
      ::rename(aside.c_str(), destination.c_str());
      return failure;
    }
  }
  return common::SystemError{EBUSY};
}

// Puts the folder `staged` at `destination` in one step: whoever looks there sees the earlier
// whole folder or the new whole one, never a mix nor nothing. What was there (if anything)
// ends at `staged`'s name.
Status<common::SystemError> replace_folder(const fs::path& staged, const fs::path& destination) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
      return Ok{};
    if (errno == EINVAL || errno == ENOSYS) return replace_by_renames(staged, destination);
    if (errno != ENOENT) return common::SystemError::last();
    // Nothing there yet.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
      return Ok{};
    if (errno != EEXIST) return common::SystemError::last();  // else another run came first
  }
  return common::SystemError{EBUSY};
}

}  // namespace

fs::path private_sibling(const fs::path& path, std::string_view tag) {
  static std::atomic<uint64_t> calls{0};
  return path.parent_path() / (path.filename().string() + "." + std::string(tag) + "-" +
                               std::to_string(::getpid()) + "-" + std::to_string(calls++));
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
    return io_error(replaced.error());
  return Ok{};
}

Result<StagedFolder, FeedError> unpack_staged(const fs::path& archive_path,
                                              const fs::path& destination) {
  Fd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return io_error(common::SystemError::last());
  auto archive = ZipArchive::read(fd.get());
  if (!archive) return FeedError::bad_package(archive.error().text());

  if (auto parent = common::create_dirs(destination.parent_path()); !parent)
    return io_error(parent.error());
  const fs::path staging = private_sibling(destination, "unpacking");
  if (::mkdir(staging.c_str(), 0755) != 0) return io_error(common::SystemError::last());
  StagedFolder staged(staging);
  std::error_code ec;
  const fs::path root = fs::canonical(staged.path(), ec);
  if (ec) return io_error(ec);

  EntryWriters writers;
  for (size_t i = 0; i < archive->entries().size(); ++i) {
    auto data = archive->open_entry(i);
    if (!data) return writers.failure_or(FeedError::bad_package(data.error().text()));
    const ZipEntry& entry = archive->entries()[i];
    if (!entry_name_stays_inside(entry.name)) continue;
    // Windows takes both separators; so does the archive's name here.
    std::string relative = entry.name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path out = staged.path() / fs::path(relative).lexically_normal();
    writers.make_way(out);
    if (entry.is_folder()) {
      if (auto made = common::create_dirs(out); !made)
        return writers.failure_or(io_error(made.error()));
      continue;
    }
    const fs::path parent = out.parent_path();
    if (auto made = common::create_dirs(parent); !made)
      return writers.failure_or(io_error(made.error()));
    const fs::path resolved = fs::canonical(parent, ec);
    if (!ec && !lies_within(resolved, root)) continue;
    const ZipArchive& reader = *archive;
    writers.run(i, out, entry.uncompressed_size, decoder_of(entry),
                [&reader, i, data = *data, out] { return write_entry(reader, i, data, out); });
  }
  if (auto written = writers.finish(); !written) return written.error();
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
  if (!staged) return staged.error();
  if (auto placed = staged->put_in_place(destination_form(destination)); !placed)
    return placed.error();
  return destination;
}

}  // namespace qv::launcher::feed
