/*
 * Downloads a newer launcher installer and later starts it, as two separate calls linked only by
 * the path text that the first returns and the second is given. start_launcher_update therefore
 * takes that text as a mere claim, and resolves and checks it anew against the downloads folder
 * before starting anything.
 */
#include "feed/self_update.h"

#include <array>

#include "common/file_io.h"
#include "core/file_names.h"
#include "core/paths.h"
#include "feed/feed_client.h"
#include "feed/installer_files.h"
#include "feed/package.h"
#include "feed/versions.h"
#include "patcher/verify/verify.h"

namespace qv::feed {

namespace fs = std::filesystem;

std::string installer_file_name(std::string_view url) {
  const size_t slash = url.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // The match is exact, so `setup.exe?v=2` and `Setup.EXE` both fall back to the default name.
  if (segment.size() >= 4 && segment.ends_with(".exe")) return core::sanitize_file_name(segment);
  return std::string(kDefaultInstallerName);
}

Result<std::string, FeedError> download_launcher_update(const core::Config& config,
                                                        const std::string& program_version) {
  const Manifest manifest = TRY(fetch_manifest(config));
  if (!manifest.installer || !installer_usable(*manifest.installer))
    return Err{FeedError::no_installer_published()};
  const InstallerEntry& entry = *manifest.installer;
  // Tested early, so a launcher that is up to date makes no folder and fetches no installer.
  if (!is_newer(entry.version, program_version))
    return Err{FeedError::already_current(program_version, entry.version)};

  const fs::path folder = downloads_dir();
  TRY_MAP(common::create_dirs(folder), FeedError::from_system);

  const HttpResponse download =
      TRY_MAP(http_get(entry.url, {}, http_settings(config)), FeedError::from_http);
  if (entry.md5 && !entry.md5->empty()) {
    const std::string digest = patcher::md5_hex(download.body);
    if (!digest_matches(*entry.md5, digest)) return Err{FeedError::corrupt(*entry.md5, digest)};
  }
  const fs::path path = folder / installer_file_name(entry.url);
  TRY_MAP(write_program(path, download.body), FeedError::from_system);
  return Value{core::path_text(path)};
}

Status<FeedError> start_launcher_update(const std::string& installer) {
  std::error_code ec;
  // canonical resolves links and `..` and fails on a path that does not exist, so a missing
  // downloads folder or installer ends as not accepted. Both sides must be resolved, or a
  // downloads folder reached through a link would not match the installer's real path.
  const fs::path folder = fs::canonical(downloads_dir(), ec);
  fs::path resolved;
  bool accepted = false;
  if (!ec) {
    resolved = fs::canonical(fs::path(installer), ec);
    if (!ec) accepted = core::lies_within(resolved, folder) && fs::is_regular_file(resolved, ec);
  }
  if (!accepted) return Err{FeedError::not_a_downloaded_update(installer)};
  // The resolved path is started, so that nothing can change what the checked path names.
  static const std::array<std::string, 2> kArgs = {"/P", "/R"};
  TRY_MAP(start_program(resolved, kArgs),
          [](const common::SystemError& e) { return FeedError::update_not_started(e.text()); });
  return Ok{};
}

}  // namespace qv::feed
