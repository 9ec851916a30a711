/*
 * Binds the save-data functions, which take their folders as arguments, to the real memory stick
 * and the launcher's data folder. Installing and restoring each look up the paths, open a
 * `SaveSwaps` on the shared journal and hand it to the function that replaces the files. That
 * journal must name the same record in every command, or an interrupted swap would not be found
 * again.
 */
#include "ppsspp/savedata_control.h"

#include <optional>

#include "common/file_io.h"
#include "core/paths.h"
#include "core/settings.h"
#include "ppsspp/disk.h"
#include "ppsspp/memstick.h"

namespace qv::ppsspp {

namespace fs = std::filesystem;

namespace {

// A step around the store that failed with a system error.
SaveError failure(SaveError::Kind kind, const common::SystemError& error, fs::path folder = {}) {
  // `missing` stays empty, as these kinds are explained by the system error.
  return SaveError{kind, std::move(folder), {}, error};
}

}  // namespace

fs::path save_backups_dir() {
  return join(core::data_dir(), "savedata-backups");
}

SwapJournal save_swap_journal() {
  return SwapJournal{join(core::data_dir(), "savedata-swap.json"), save_backups_dir()};
}

nlohmann::ordered_json save_backup_to_json(const SaveBackup& backup) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = core::path_text(backup.path);
  out["takenAt"] = backup.taken_at;
  return out;
}

SaveDataState check_savedata(const fs::path& source_savedata) {
  // Runs first so that the comparison does not see a half-replaced save. Its outcome is ignored,
  // and the comparison runs either way.
  finish_interrupted_save_swap();
  return compare_savedata(source_savedata, memstick_paths().savedata);
}

Result<fs::path, SaveError> install_savedata(const fs::path& source_savedata) {
  const auto paths = memstick_paths();
  TRY_MAP(common::create_dirs(paths.savedata), [&](const common::SystemError& error) {
    return failure(SaveError::Kind::FolderNotCreated, error, paths.savedata);
  });
  auto swaps = TRY(SaveSwaps::begin(save_swap_journal()));
  return install_savedata_files(source_savedata, paths.savedata, save_backups_dir(), swaps);
}

std::vector<SaveBackup> list_save_backups() {
  return save_backup_entries(list_backups(save_backups_dir()));
}

Result<fs::path, SaveError> restore_save_backup(const fs::path& backup) {
  const auto paths = memstick_paths();
  // Must succeed before the backup below, so a restore that cannot begin adds no backup.
  auto swaps = TRY(SaveSwaps::begin(save_swap_journal()));
  // Empty when no save is installed; the restore then goes ahead without one.
  const auto taken = TRY_MAP(
      backup_savedata(paths.savedata, save_backups_dir()),
      [](const common::SystemError& e) { return failure(SaveError::Kind::BackupFailed, e); });
  return restore_savedata_files(backup, paths.savedata, swaps, taken);
}

void finish_interrupted_save_swap() {
  (void)recover_save_swap(save_swap_journal());
}

Status<SaveError> record_save_reset(const std::string& version) {
  // Only this field is assigned, which leaves the rest of the state as it was.
  const auto change = [&](core::LauncherState& state) {
    state.save_reset_for = version;
    return true;
  };
  TRY_MAP(core::update_state(change), [](const common::SystemError& error) {
    return failure(SaveError::Kind::SettingsNotSaved, error);
  });
  return Ok{};
}

}  // namespace qv::ppsspp
