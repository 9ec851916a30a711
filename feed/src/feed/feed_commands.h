// The commands of the release feed, downloads and self-update: record_save_reset_if_current,
// check_for_update, fetch_stats, download_patch_package, ensure_ppsspp and
// download_launcher_update (tasks), and apply_launcher_update.
#pragma once

#include <span>

#include "core/command.h"

namespace qv::feed {

std::span<const core::Command> commands();

}  // namespace qv::feed
