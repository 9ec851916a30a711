// The launcher replacing itself: downloading the published installer of a newer launcher
// into "downloads" (proved by its digest when one is published), then starting it with "/P"
// "/R" and ending the launcher so that it can replace the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/config.h"
#include "feed/feed_error.h"

namespace qv::feed {

inline constexpr std::string_view kDefaultInstallerName = "QuorvaleNetplay_setup.exe";

// The file name an installer address is stored under: its last segment when that ends in
// ".exe" (made a safe name), else the fixed default.
std::string installer_file_name(std::string_view url);

// Any thread; blocks on the network and the disk. Downloads the published installer when it
// is usable and newer than `program_version`. The written file's path.
Result<std::string, FeedError> download_launcher_update(const core::Config& config,
                                                        const std::string& program_version);

// Any thread (the command runs it where in-order commands run). Starts `installer` with "/P" "/R"
// when it is a regular file inside "downloads", both compared in their resolved forms; the
// caller then ends the program. Fails with NotADownloadedUpdate or UpdateNotStarted.
Status<FeedError> start_launcher_update(const std::string& installer);

}  // namespace qv::feed
