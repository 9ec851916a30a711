// The save-data commands: the save-data store placed on the real folders (the emulator's
// memory stick, the launcher's "savedata-backups" folder in its data folder, and the package's
// SAVEDATA folder that the page passes), and recording that a save-data reset was done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "ppsspp/save_swap.h"
#include "ppsspp/savedata.h"

namespace qv::ppsspp {

// Any thread. data_dir\savedata-backups, formed anew on each call; created only when a backup
// is written.
std::filesystem::path save_backups_dir();

// Any thread. The record of a save swap under way and the backups folder, both in the data
// folder: "savedata-swap.json" and "savedata-backups".
SwapJournal save_swap_journal();

// {"path": text, "takenAt": seconds}.
nlohmann::ordered_json save_backup_to_json(const SaveBackup& backup);

// All of these: any thread, normally the one that runs the in-order commands; they block while the
// emulator lookup runs its console programs.

// Compares the package's save below `source_savedata` with the installed one. Never fails.
SaveDataState check_savedata(const std::filesystem::path& source_savedata);

// Installs the package's save, the current one backed up first. The installed save folder.
Result<std::filesystem::path, SaveError> install_savedata(
    const std::filesystem::path& source_savedata);

// The backups, newest first. Never fails.
std::vector<SaveBackup> list_save_backups();

// Backs up the current save, then restores the files of `backup` over it. The installed save
// folder.
Result<std::filesystem::path, SaveError> restore_save_backup(const std::filesystem::path& backup);

// Start-up, launching the game and the status: finishes or undoes a swap of the save that a run
// which was killed or failed left recorded (save_swap.h), so that neither the emulator nor the
// page meets a missing save or a mix of two. Runs no console program: the record names every
// folder. What cannot be done now is left for the next save command, which tries again first.
void finish_interrupted_save_swap();

// Stores `version` as the patch version whose save-data reset was done, every other field of
// the settings record kept. Fails with SettingsNotSaved.
Status<SaveError> record_save_reset(const std::string& version);

}  // namespace qv::ppsspp
