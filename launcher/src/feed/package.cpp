#include "feed/package.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "common/file_io.h"
#include "common/json_out.h"
#include "common/system_error.h"
#include "common/utf8.h"
#include "feed/feed_client.h"
#include "feed/versions.h"
#include "feed/zip.h"
#include "lib/file_names.h"
#include "lib/paths.h"
#include "ppsspp/savedata.h"
#include "verify/verify.h"

namespace qv::launcher::feed {
namespace {

namespace fs = std::filesystem;

constexpr int kPpfSearchDepth = 4;

FeedError io_error(const std::error_code& ec) {
  return FeedError::io(common::SystemError::from(ec).text());
}
FeedError io_error(const common::SystemError& e) {
  return FeedError::io(e.text());
}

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
Status<FeedError> write_entry(const ZipArchive& archive, size_t index,
                              std::span<const uint8_t> data, const fs::path& out) {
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

// A name beside `path` that belongs to this call alone: "{name}.{tag}-{process}-{n}". Two runs
// at once, in this launcher or in a second one, never write the same file.
fs::path private_sibling(const fs::path& path, std::string_view tag) {
  static std::atomic<uint64_t> calls{0};
  return path.parent_path() / (path.filename().string() + "." + std::string(tag) + "-" +
                               std::to_string(::getpid()) + "-" + std::to_string(calls++));
}

// Writes `bytes` as the whole file `path`: into a file of its own first, renamed over `path`
// once complete, so that nobody (another run reading or mapping the file) ever sees it cut
// short.
Status<common::SystemError> write_whole_file(const fs::path& path, std::string_view bytes) {
  const fs::path part = private_sibling(path, "part");
  auto written = common::write_file(part, bytes);
  if (written && ::rename(part.c_str(), path.c_str()) == 0) return Ok{};
  const common::SystemError failure = written ? common::SystemError::last() : written.error();
  ::unlink(part.c_str());
  return failure;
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

// An unpacked package in a folder beside its destination, removed when dropped: put in place
// only once every entry is whole, so a failed unpack never replaces a good folder.
class StagedFolder {
 public:
  explicit StagedFolder(fs::path path) : path_(std::move(path)) {}
  StagedFolder(StagedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagedFolder& operator=(StagedFolder&&) = delete;
  ~StagedFolder() {
    std::error_code ignored;  // what cannot be removed stays; it is in nobody's way
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }
  // `inside` (a path below this folder) as it lies once the folder is at `destination`.
  fs::path moved_to(const fs::path& destination, const fs::path& inside) const {
    return destination / inside.lexically_relative(path_);
  }
  Status<FeedError> put_in_place(const fs::path& destination) {
    if (auto replaced = replace_folder(path_, destination); !replaced)
      return io_error(replaced.error());
    return Ok{};
  }

 private:
  fs::path path_;
};

// Unpacks every entry of the archive into a new folder beside `destination` (see
// extract_zip for the rules).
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

  for (size_t i = 0; i < archive->entries().size(); ++i) {
    auto data = archive->open_entry(i);
    if (!data) return FeedError::bad_package(data.error().text());
    const ZipEntry& entry = archive->entries()[i];
    if (!entry_name_stays_inside(entry.name)) continue;
    // Windows takes both separators; so does the archive's name here.
    std::string relative = entry.name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path out = staged.path() / fs::path(relative).lexically_normal();
    if (entry.is_folder()) {
      fs::create_directories(out, ec);
      if (ec) return io_error(ec);
      continue;
    }
    const fs::path parent = out.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return io_error(ec);
    const fs::path resolved = fs::canonical(parent, ec);
    if (!ec && !lies_within(resolved, root)) continue;
    if (auto written = write_entry(*archive, i, *data, out); !written) return written.error();
  }
  return staged;
}

// The destination as one name beside others: absolute, without a trailing separator.
fs::path destination_form(const fs::path& destination) {
  fs::path d = fs::absolute(destination).lexically_normal();
  if (!d.has_filename() && d.has_parent_path() && d != d.root_path()) d = d.parent_path();
  return d;
}

std::optional<fs::path> find_ppf_below(const fs::path& folder, int level) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code probe;
    if (entry.is_regular_file(probe) && has_extension(entry.path(), "ppf")) return entry.path();
    if (level < kPpfSearchDepth && !entry.is_symlink(probe) && entry.is_directory(probe)) {
      if (auto found = find_ppf_below(entry.path(), level + 1)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json package_info_json(const PackageInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = info.version;
  out["label"] = info.label;
  out["ppfPath"] = info.ppf_path;
  out["savedataDir"] = common::optional_text(info.savedata_dir);
  out["packageDir"] = info.package_dir;
  out["patchedIsoMd5"] = info.patched_iso_md5;
  return out;
}

bool digest_matches(std::string_view published, std::string_view computed) {
  return common::equals_ascii_ci(published, computed);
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

std::optional<fs::path> find_ppf(const fs::path& folder) {
  return find_ppf_below(folder, 1);
}

Result<PackageInfo, std::string> download_patch_package(const Config& config) {
  const HttpSettings settings = http_settings(config);
  auto manifest = fetch_manifest(manifest_url(config), settings);
  if (!manifest) return Err{manifest.error().text()};
  const PatchEntry& patch = manifest->patch;

  const fs::path packages = data_dir() / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) return Err{io_error(ec).text()};

  auto download = http_get(patch.url, {}, settings);
  if (!download) return Err{FeedError::unreachable(download.error().text()).text()};
  const std::string digest = patcher::md5_hex(download->body);
  if (!digest_matches(patch.zip_md5, digest))
    return Err{FeedError::corrupt(patch.zip_md5, digest).text()};

  const std::string file_version = sanitize_file_name(patch.version);
  const fs::path archive = packages / ("Quorvale_" + file_version + ".zip");
  if (auto written = write_whole_file(archive, download->body); !written)
    return Err{io_error(written.error()).text()};
  download->body = std::string();  // unpacking reads the file just written

  // The patch and the save data are looked for in the unpacked folder before it is put in
  // place, so another run replacing the folder meanwhile cannot hide them.
  const fs::path folder = packages / ("v" + file_version);
  auto staged = unpack_staged(archive, destination_form(folder));
  if (!staged) return Err{staged.error().text()};
  const auto ppf = find_ppf(staged->path());
  const auto savedata = ppsspp::find_savedata_dir(staged->path());
  if (auto placed = staged->put_in_place(destination_form(folder)); !placed)
    return Err{placed.error().text()};
  if (!ppf) return Err{FeedError::no_patch().text()};

  PackageInfo info;
  info.version = patch.version;
  info.label = patch_label(patch);
  info.ppf_path = path_text(staged->moved_to(folder, *ppf));
  if (savedata) info.savedata_dir = path_text(staged->moved_to(folder, *savedata));
  info.package_dir = path_text(folder);
  info.patched_iso_md5 = patch.patched_iso_md5;
  return info;
}

}  // namespace qv::launcher::feed
