#include "feed/unpack.h"

#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "archive/zip.h"
#include "common/background.h"
#include "common/fd.h"
#include "common/file_io.h"
#include "common/publish.h"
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

// Flushes each written file and closes it on a background thread while the next entries are
// unpacked: a flush mostly waits on the disk, and a large file's would hold up the small ones
// behind it. At most kAtOnce at a time. A flush that fails is told by a later call.
class Flushes {
 public:
  Flushes() = default;
  Flushes(const Flushes&) = delete;
  Flushes& operator=(const Flushes&) = delete;
  ~Flushes() { (void)wait(); }

  // Starts on `file`, once fewer than kAtOnce are under way. The failure of an earlier file,
  // if any.
  Status<FeedError> start(common::Fd file) {
    if (pending_.size() >= kAtOnce) TRY(take_oldest());
    auto shared = std::make_shared<common::Fd>(std::move(file));
    try {
      pending_.push_back(
          common::start_in_background([shared] { return flush_and_close(*shared); }));
    } catch (const std::system_error&) {
      return flush_and_close(*shared);  // no thread to be had
    }
    return Ok{};
  }

  // Waits for every file under way; the first failure among them.
  Status<FeedError> wait() {
    Status<FeedError> first = Ok{};
    while (!pending_.empty()) {
      auto flushed = take_oldest();
      if (first && !flushed) first = std::move(flushed);
    }
    return first;
  }

 private:
  static constexpr size_t kAtOnce = 8;

  // Flushed through the descriptor that wrote it, where a write-back error shows.
  static Status<FeedError> flush_and_close(common::Fd& file) {
    TRY_MAP(common::flush_fd(file.get()), FeedError::from_system);
    TRY_MAP(file.close(), FeedError::from_system);
    return Ok{};
  }

  Status<FeedError> take_oldest() {
    auto flushed = pending_.front().get();
    pending_.pop_front();
    return flushed;
  }

  std::deque<std::future<Status<FeedError>>> pending_;
};

// Writes one entry's data to a new file at `out`, and hands the file to `flushes`.
Status<FeedError> write_entry(const archive::ZipArchive& zip, size_t index, archive::EntryData data,
                              const fs::path& out, Flushes& flushes) {
  auto file = TRY_MAP(common::open_fd(out, O_WRONLY | O_CREAT | O_TRUNC), FeedError::from_system);
  common::SystemError write_failure{};
  std::uint64_t offset = 0;
  const archive::ByteSink sink = [&](std::span<const uint8_t> bytes) {
    auto written =
        common::write_all(file.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!written) {
      write_failure = written.error();
      return false;
    }
    // The package is flushed whole before it is put in place: start on each piece now.
    common::start_writeback(file.get(), offset, bytes.size());
    offset += bytes.size();
    return true;
  };
  const auto stop = TRY_MAP(zip.read_entry(index, data, sink),
                            [](const archive::ZipError& e) { return FeedError::io(e.text()); });
  if (stop == archive::ReadStop::SinkStopped) return Err{FeedError::from_system(write_failure)};
  return flushes.start(std::move(file));
}

}  // namespace

fs::path absolute_without_trailing_separator(const fs::path& destination) {
  fs::path d = fs::absolute(destination).lexically_normal();
  if (!d.has_filename() && d.has_parent_path() && d != d.root_path()) d = d.parent_path();
  return d;
}

Result<common::Staged, FeedError> unpack_staged(const fs::path& archive_path,
                                                const fs::path& destination) {
  const auto fd = TRY_MAP(common::open_fd(archive_path, O_RDONLY), FeedError::from_system);
  const auto bad_package = [](const archive::ZipError& e) {
    return FeedError::bad_package(e.text());
  };
  const auto zip = TRY_MAP(archive::ZipArchive::read(fd.get()), bad_package);

  TRY_MAP(common::create_dirs(destination.parent_path()), FeedError::from_system);
  // The earlier folder, moved aside by a run killed before it could remove it, goes too.
  common::remove_abandoned_siblings(destination, {kUnpackingTag, common::kMovedAsideTag});
  common::Staged staged =
      TRY_MAP(common::Staged::new_folder(destination, kUnpackingTag), FeedError::from_system);
  std::error_code ec;
  const fs::path root = fs::canonical(staged.path(), ec);
  if (ec) return Err{FeedError::from_system(common::SystemError::from(ec))};

  // Files are flushed while later ones are written, and all of them before the folder is
  // handed on.
  Flushes flushes;
  for (size_t i = 0; i < zip.entries().size(); ++i) {
    const auto data = TRY_MAP(zip.open_entry(i), bad_package);
    const archive::ZipEntry& entry = zip.entries()[i];
    if (!entry_name_stays_inside(entry.name)) continue;
    // Windows takes both separators; so does the archive's name here.
    std::string relative = entry.name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path out = staged.path() / fs::path(relative).lexically_normal();
    // The staged folder is flushed whole before it is published.
    if (entry.is_folder()) {
      TRY_MAP(common::create_dirs(out, common::Flush::No), FeedError::from_system);
      continue;
    }
    const fs::path parent = out.parent_path();
    TRY_MAP(common::create_dirs(parent, common::Flush::No), FeedError::from_system);
    // A folder whose real place cannot be told might lie anywhere: refuse the package.
    const fs::path resolved = fs::canonical(parent, ec);
    if (ec) return Err{unresolved_entry(ec)};
    if (!core::lies_within(resolved, root)) continue;
    TRY(write_entry(zip, i, data, out, flushes));
  }
  TRY(flushes.wait());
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
  const fs::path folder = absolute_without_trailing_separator(destination);
  auto staged = TRY(unpack_staged(archive_path, folder));
  TRY_MAP(staged.publish_over(folder), FeedError::from_system);
  return destination;
}

}  // namespace qv::feed
