// Getting the PPSSPP emulator onto a machine that lacks it: the Windows installer's link is
// picked out of the emulator's download page, the installer is downloaded into "downloads",
// checked to be a Windows program and started for the player to complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/config.h"
#include "feed/feed_error.h"

namespace qv::feed {

inline constexpr std::string_view kEmulatorInstallerName = "PPSSPPSetup.exe";

// Exactly one of `executable` and `installer_launched` is set. Paths are lossy UTF-8 text.
struct PpssppInstall {
  bool already_installed = false;
  std::optional<std::string> executable;
  std::optional<std::string> installer_launched;
};

nlohmann::ordered_json ppsspp_install_to_json(const PpssppInstall& install);

// Any thread; blocks on console tools, the network and the disk. When the emulator is found,
// says so and does nothing else; otherwise fetches, checks and starts its installer (without
// waiting for it). Fails with a feed error, or InstallerNotStarted.
Result<PpssppInstall, FeedError> ensure_ppsspp(const core::Config& config);

// The installer link on the download page at `page_url`, whose text is `page`: from the last
// "https://" before the first "PPSSPPSetup.exe" to the end of that name. Only an https link
// on the page's own host and port is taken; any other is a "malformed installer link".
Result<std::string, FeedError> find_installer_link(std::string_view page,
                                                   std::string_view page_url);

}  // namespace qv::feed
