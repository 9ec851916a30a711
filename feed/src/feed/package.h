// The patch package: downloading the published ZIP archive, proving it against the published
// MD5, keeping it in the launcher's "packages" folder, unpacking it into a folder of its own
// and finding the PPF patch and the save data in it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/config.h"
#include "feed/feed_error.h"

namespace qv::feed {

// A downloaded and unpacked package, for the page. Paths are their lossy UTF-8 text.
struct PackageInfo {
  std::string version;  // as published
  std::string label;
  std::string ppf_path;
  std::optional<std::string> savedata_dir;
  std::string package_dir;
  std::string patched_iso_md5;  // as published
};

// The reply: all six keys in order.
nlohmann::ordered_json package_info_to_json(const PackageInfo& info);

// Any thread; blocks on the network and the disk. Fetches the manifest, downloads the
// package, checks its digest before writing anything, stores it as "Quorvale_{version}.zip"
// in "packages" and unpacks it, whole and afresh, into "v{version}" beside it (the version in
// its file-name form). Runs at once for the same version each write files of their own and
// put them in place whole, so each sees a whole archive and leaves a whole folder.
Result<PackageInfo, FeedError> download_patch_package(const core::Config& config);

// A published digest against a computed one: same length, letters compared without case.
bool digest_matches(std::string_view published, std::string_view computed);

// Any thread; blocks on the disk. Unpacks the archive at `archive` into a new folder beside
// `destination` and, once every entry is whole, puts that folder in place of whatever was at
// `destination` in one step; a failure leaves `destination` as it was. Entries whose names,
// read as Windows paths, are absolute or climb out, or whose folder resolves outside the
// destination, are skipped. Returns `destination` as given. Fails with Io (the archive cannot
// be opened, a folder or file cannot be made or written, damaged entry data) or BadPackage
// (not a readable archive, entries declaring more than kMaxUnpackedSize together, or an entry
// that cannot be opened, an encrypted one included).
Result<std::filesystem::path, FeedError> extract_zip(const std::filesystem::path& archive,
                                                     const std::filesystem::path& destination);

// Whether an entry name, read as a Windows path, stays inside the folder it is unpacked to:
// no NUL, no drive, share or root at its start, and no ".." climbing above the top.
bool entry_name_stays_inside(std::string_view name);

// Any thread. The first regular file with the extension "ppf" (any letter case) met walking
// `folder` depth-first in listing order, at most 4 levels down, not following links to
// folders; none when there is none.
std::optional<std::filesystem::path> find_ppf(const std::filesystem::path& folder);

}  // namespace qv::feed
