// The commands of the emulator and save data: ppsspp_status, set_ppsspp_path,
// configure_ppsspp, launch_ppsspp, game_state, game_running, check_savedata, install_savedata,
// find_savedata_dir, list_save_backups, restore_save_backup and record_save_reset.
#pragma once

#include <span>

#include "core/command.h"

namespace qv::ppsspp {

std::span<const core::Command> commands();

}  // namespace qv::ppsspp
