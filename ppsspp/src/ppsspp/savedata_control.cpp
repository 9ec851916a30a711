#include "ppsspp/savedata_control.h"

#include "common/file_io.h"
#include "core/paths.h"
#include "core/settings.h"
#include "ppsspp/disk.h"
#include "ppsspp/memstick.h"

namespace qv::ppsspp {

namespace fs = std::filesystem;

fs::path save_backups_dir() {
  return join(core::data_dir(), "savedata-backups");
}

nlohmann::ordered_json save_backup_to_json(const SaveBackup& backup) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = core::path_text(backup.path);
  out["takenAt"] = backup.taken_at;
  return out;
}

SaveDataState check_savedata(const fs::path& source_savedata) {
  return compare_savedata(source_savedata, memstick_paths().savedata);
}

Result<fs::path, SaveError> install_savedata(const fs::path& source_savedata) {
  const auto paths = memstick_paths();
  if (auto made = common::create_dirs(paths.savedata); !made)
    return Err{SaveError{SaveError::Kind::FolderNotCreated, paths.savedata, {}, made.error()}};
  return install_savedata_files(source_savedata, paths.savedata, save_backups_dir());
}

std::vector<SaveBackup> list_save_backups() {
  return save_backup_entries(list_backups(save_backups_dir()));
}

Result<fs::path, SaveError> restore_save_backup(const fs::path& backup) {
  const auto paths = memstick_paths();
  if (auto current = backup_savedata(paths.savedata, save_backups_dir()); !current)
    return Err{SaveError{SaveError::Kind::BackupFailed, {}, {}, current.error()}};
  return restore_savedata_files(backup, paths.savedata);
}

Status<SaveError> record_save_reset(const std::string& version) {
  auto saved = core::update_state([&](core::LauncherState& state) {
    state.save_reset_for = version;
    return true;
  });
  if (!saved) return Err{SaveError{SaveError::Kind::SettingsNotSaved, {}, {}, saved.error()}};
  return Ok{};
}

}  // namespace qv::ppsspp
