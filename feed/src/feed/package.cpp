/*
 * Fetches the current patch package and turns it into a folder on disk with known paths to its
 * patch and save data. The order in download_patch_package matters: the digest is compared before
 * the archive is written, the archive is unpacked into a staged folder, the search runs there, and
 * only then does the folder take its final name. The paths found are last rewritten to that final
 * folder.
 */
#include "feed/package.h"

#include "common/file_io.h"
#include "common/json_out.h"
#include "common/system_error.h"
#include "common/utf8.h"
#include "core/file_names.h"
#include "core/paths.h"
#include "feed/feed_client.h"
#include "feed/unpack.h"
#include "feed/versions.h"
#include "patcher/verify/verify.h"
#include "ppsspp/savedata.h"

namespace qv::feed {
namespace {

namespace fs = std::filesystem;

// The folder searched counts as level 1, so a/b/c/x.ppf is found at level 4 while a/b/c/d/x.ppf is
// not.
constexpr int kPpfSearchDepth = 4;

// The private name of an archive being written: "Quorvale_{version}.zip.qv~part-{process}-{n}".
constexpr std::string_view kPartTag = "part";

// Listing errors go into `ec` and end the loop, so an unreadable folder counts as holding no patch
// instead of throwing. Listing order is up to the file system, so which of several patches wins is
// not fixed.
std::optional<fs::path> find_ppf_below(const fs::path& folder, int level) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code probe;
    if (entry.is_regular_file(probe) && core::has_extension(entry.path(), "ppf"))
      return entry.path();
    // is_directory follows links, so links are ruled out first; otherwise a link back to a parent
    // would be walked again.
    if (level < kPpfSearchDepth && !entry.is_symlink(probe) && entry.is_directory(probe)) {
      if (auto found = find_ppf_below(entry.path(), level + 1)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json package_info_to_json(const PackageInfo& info) {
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

std::optional<fs::path> find_ppf(const fs::path& folder) {
  return find_ppf_below(folder, 1);
}

Result<PackageInfo, FeedError> download_patch_package(const core::Config& config) {
  const Manifest manifest = TRY(fetch_manifest(config));
  const PatchEntry& patch = manifest.patch;

  const fs::path packages = core::data_dir() / "packages";
  TRY_MAP(common::create_dirs(packages), FeedError::from_system);

  auto download = TRY_MAP(http_get(patch.url, {}, http_settings(config)),
                          [](auto failure) { return FeedError::unreachable(std::move(failure)); });
  const std::string digest = patcher::md5_hex(download.body);
  if (!digest_matches(patch.zip_md5, digest)) return Err{FeedError::corrupt(patch.zip_md5, digest)};

  // Both names below use the file-name form of the version, while the reply keeps it as published.
  const std::string file_version = core::sanitize_file_name(patch.version);
  const fs::path archive = packages / ("Quorvale_" + file_version + ".zip");
  // Written whole under a private name first, so that nobody (another run reading the file)
  // ever sees it cut short.
  TRY_MAP(common::replace_file(archive, download.body, kPartTag), FeedError::from_system);
  download.body = std::string();  // unpacking reads the file just written

  // The patch and the save data are looked for in the unpacked folder before it is put in
  // place, so another run replacing the folder meanwhile cannot hide them.
  const fs::path folder = packages / ("v" + file_version);
  auto staged = TRY(unpack_staged(archive, absolute_without_trailing_separator(folder)));
  const auto ppf = find_ppf(staged.path());
  const auto savedata = ppsspp::find_savedata_dir(staged.path());
  // Done before a missing patch is reported, so after that failure the new folder and the archive
  // are still in place.
  TRY_MAP(staged.publish_over(absolute_without_trailing_separator(folder)), FeedError::from_system);
  if (!ppf) return Err{FeedError::no_patch()};

  PackageInfo info;
  info.version = patch.version;
  info.label = patch_label(patch);
  // `ppf` still points into the staged folder, whose private name is gone by now, so it is rebased
  // onto the final one.
  info.ppf_path = core::path_text(staged.moved_to(folder, *ppf));
  if (savedata) info.savedata_dir = core::path_text(staged.moved_to(folder, *savedata));
  info.package_dir = core::path_text(folder);
  info.patched_iso_md5 = patch.patched_iso_md5;
  return info;
}

}  // namespace qv::feed
