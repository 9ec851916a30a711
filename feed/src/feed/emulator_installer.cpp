/*
 * Finds an installed PPSSPP or fetches and starts its installer. ensure_ppsspp() runs the steps in
 * order: look for the emulator, download the page, extract the link, download the installer, check
 * it, write it and start it. The first failing step ends the run with a feed error, so nothing is
 * written before the download has passed its check, and nothing is started before it is on disk.
 */
#include "feed/emulator_installer.h"

#include "common/file_io.h"
#include "common/json_out.h"
#include "common/utf8.h"
#include "core/paths.h"
#include "feed/feed_client.h"
#include "feed/http.h"
#include "feed/installer_files.h"
#include "ppsspp/emulator.h"

namespace qv::feed {

namespace fs = std::filesystem;

nlohmann::ordered_json ppsspp_install_to_json(const PpssppInstall& install) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["alreadyInstalled"] = install.already_installed;
  out["executable"] = common::optional_text(install.executable);
  out["installerLaunched"] = common::optional_text(install.installer_launched);
  return out;
}

Result<std::string, FeedError> find_installer_link(std::string_view page,
                                                   std::string_view page_url) {
  const size_t name = page.find(kEmulatorInstallerName);
  if (name == std::string_view::npos) {
    const auto site = url_origin(page_url);
    return Err{FeedError::bad_manifest("no Windows installer link on " +
                                       (site ? site->host : std::string(page_url)))};
  }
  // Searching backwards in the text before the name picks the nearest scheme, so earlier links on
  // the page are passed over.
  const size_t start = page.substr(0, name).rfind("https://");
  if (start == std::string_view::npos)
    return Err{FeedError::bad_manifest("malformed installer link")};
  // The length runs through the end of the name: with the scheme at 100 and the 15-character name
  // at 120, it is 120 + 15 - 100 = 35.
  std::string link(page.substr(start, name + kEmulatorInstallerName.size() - start));
  // Whatever stands between the scheme and the name, the download must come from the page's
  // own site over https.
  const auto from = url_origin(link);
  const auto site = url_origin(page_url);
  if (!from || !site || from->scheme != "https" || from->host != site->host ||
      from->port != site->port)
    return Err{FeedError::bad_manifest("malformed installer link")};
  return link;
}

Result<PpssppInstall, FeedError> ensure_ppsspp(const core::Config& config) {
  if (auto found = ppsspp::find_ppsspp())
    return PpssppInstall{true, core::path_text(*found), std::nullopt};

  // The page is fetched under the smaller document size limit; the installer below gets the
  // general one, since a program may be far larger than a page.
  const HttpResponse page =
      TRY_MAP(http_get(config.emulator_download_page, {}, document_http_settings(config)),
              FeedError::from_http);
  const std::string link =
      TRY(find_installer_link(common::utf8_lossy(page.body), config.emulator_download_page));

  const fs::path folder = downloads_dir();
  TRY_MAP(common::create_dirs(folder), FeedError::from_system);

  const HttpResponse installer =
      TRY_MAP(http_get(link, {}, http_settings(config)), FeedError::from_http);
  const std::string& body = installer.body;
  // The size is tested first so that an empty or one-byte body is refused without reading past its
  // end. "MZ" opens every Windows executable, so an HTML error page delivered as a success stops
  // here.
  if (body.size() < 2 || body[0] != 'M' || body[1] != 'Z') {
    return Err{FeedError::unreachable("the download from " + link + " wasn't a Windows program (" +
                                      std::to_string(body.size()) + " bytes)")};
  }
  const fs::path path = folder / std::string(kEmulatorInstallerName);
  TRY_MAP(write_program(path, body), FeedError::from_system);
  TRY_MAP(start_program(path, {}),
          [](const common::SystemError& e) { return FeedError::installer_not_started(e.text()); });
  // Reports the installer's path and no executable: the emulator isn't installed until the player
  // completes the setup.
  return PpssppInstall{false, std::nullopt, core::path_text(path)};
}

}  // namespace qv::feed
