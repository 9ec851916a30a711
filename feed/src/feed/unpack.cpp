#include "feed/unpack.h"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "archive/zip.h"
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

// Writes one entry's data to a new file at `out`.
Status<FeedError> write_entry(const archive::ZipArchive& zip, size_t index, archive::EntryData data,
                              const fs::path& out) {
  common::Fd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return Err{io_error(common::SystemError::last())};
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
  auto read = zip.read_entry(index, data, sink);
  if (!read) return Err{FeedError::io(read.error().text())};
  if (*read == archive::ReadStop::SinkStopped) return Err{io_error(write_failure)};
  if (auto closed = file.close(); !closed) return Err{io_error(closed.error())};
  return Ok{};
}

}  // namespace

fs::path destination_form(const fs::path& destination) {
  fs::path d = fs::absolute(destination).lexically_normal();
  if (!d.has_filename() && d.has_parent_path() && d != d.root_path()) d = d.parent_path();
  return d;
}

Result<common::Staged, FeedError> unpack_staged(const fs::path& archive_path,
                                                const fs::path& destination) {
  common::Fd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err{io_error(common::SystemError::last())};
  auto zip = archive::ZipArchive::read(fd.get());
  if (!zip) return Err{FeedError::bad_package(zip.error().text())};

  if (auto parent = common::create_dirs(destination.parent_path()); !parent)
    return Err{io_error(parent.error())};
  common::remove_abandoned_siblings(destination, {kUnpackingTag});
  auto made = common::Staged::new_folder(destination, kUnpackingTag);
  if (!made) return Err{io_error(made.error())};
  common::Staged staged = std::move(*made);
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
  if (auto placed = staged->replace(destination_form(destination)); !placed)
    return Err{io_error(placed.error())};
  return destination;
}

}  // namespace qv::feed
