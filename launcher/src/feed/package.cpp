#include "feed/package.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
  Fd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return io_error(common::SystemError::last());
  auto archive = ZipArchive::read(fd.get());
  if (!archive) return FeedError::bad_package(archive.error().text());

  std::error_code ec;
  fs::remove_all(destination, ec);  // what cannot go shows up as a failure to create below
  if (auto made = common::create_dirs(destination); !made) return io_error(made.error());
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return io_error(ec);

  for (size_t i = 0; i < archive->entries().size(); ++i) {
    auto data = archive->open_entry(i);
    if (!data) return FeedError::bad_package(data.error().text());
    const ZipEntry& entry = archive->entries()[i];
    if (!entry_name_stays_inside(entry.name)) continue;
    // Windows takes both separators; so does the archive's name here.
    std::string relative = entry.name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path out = destination / fs::path(relative).lexically_normal();
    if (entry.is_folder()) {
      if (auto made = common::create_dirs(out); !made) return io_error(made.error());
      continue;
    }
    const fs::path parent = out.parent_path();
    if (auto made = common::create_dirs(parent); !made) return io_error(made.error());
    const fs::path resolved = fs::canonical(parent, ec);
    if (!ec && !lies_within(resolved, root)) continue;
    if (auto written = write_entry(*archive, i, *data, out); !written) return written.error();
  }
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
  if (auto made = common::create_dirs(packages); !made) return Err{io_error(made.error()).text()};

  auto download = http_get(patch.url, {}, settings);
  if (!download) return Err{FeedError::unreachable(download.error().text()).text()};
  const std::string digest = patcher::md5_hex(download->body);
  if (!digest_matches(patch.zip_md5, digest))
    return Err{FeedError::corrupt(patch.zip_md5, digest).text()};

  const std::string file_version = sanitize_file_name(patch.version);
  const fs::path archive = packages / ("Quorvale_" + file_version + ".zip");
  if (auto written = common::write_file(archive, download->body); !written)
    return Err{io_error(written.error()).text()};
  download->body = std::string();  // unpacking reads the file just written

  const fs::path folder = packages / ("v" + file_version);
  if (auto unpacked = extract_zip(archive, folder); !unpacked) return Err{unpacked.error().text()};
  const auto ppf = find_ppf(folder);
  if (!ppf) return Err{FeedError::no_patch().text()};

  PackageInfo info;
  info.version = patch.version;
  info.label = patch_label(patch);
  info.ppf_path = path_text(*ppf);
  if (auto savedata = ppsspp::find_savedata_dir(folder)) info.savedata_dir = path_text(*savedata);
  info.package_dir = path_text(folder);
  info.patched_iso_md5 = patch.patched_iso_md5;
  return info;
}

}  // namespace qv::launcher::feed
