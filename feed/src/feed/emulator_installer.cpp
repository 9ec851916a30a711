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
  const size_t start = page.substr(0, name).rfind("https://");
  if (start == std::string_view::npos)
    return Err{FeedError::bad_manifest("malformed installer link")};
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

Result<PpssppInstall, std::string> ensure_ppsspp(const core::Config& config) {
  if (auto found = ppsspp::find_ppsspp())
    return PpssppInstall{true, core::path_text(*found), std::nullopt};

  const HttpSettings settings = http_settings(config);
  auto page = http_get(config.emulator_download_page, {}, settings);
  if (!page) return Err{FeedError::unreachable(page.error().text()).text()};
  auto link = find_installer_link(common::utf8_lossy(page->body), config.emulator_download_page);
  if (!link) return Err{link.error().text()};

  const fs::path folder = downloads_dir();
  if (auto made = common::create_dirs(folder); !made)
    return Err{FeedError::io(made.error().text()).text()};

  auto installer = http_get(*link, {}, settings);
  if (!installer) return Err{FeedError::unreachable(installer.error().text()).text()};
  const std::string& body = installer->body;
  if (body.size() < 2 || body[0] != 'M' || body[1] != 'Z') {
    return Err{FeedError::unreachable("the download from " + *link + " wasn't a Windows program (" +
                                      std::to_string(body.size()) + " bytes)")
                   .text()};
  }
  const fs::path path = folder / std::string(kEmulatorInstallerName);
  if (auto written = write_program(path, body); !written)
    return Err{FeedError::io(written.error().text()).text()};
  if (auto started = start_program(path, {}); !started)
    return Err{"Downloaded PPSSPP but couldn't start the installer: " + started.error().text()};
  return PpssppInstall{false, std::nullopt, core::path_text(path)};
}

}  // namespace qv::feed
