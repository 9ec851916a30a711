// The game's save data: the save folder "ULUS10297FFT0000" with its four files, on the
// emulator's memory stick (root\PSP\SAVEDATA) and inside an unpacked patch package. Telling
// whether the installed save matches the package's, backing it up, installing the package's
// save, restoring a backup, listing backups, and finding the save data in a package. The
// callers supply the folders; nothing here knows where they lie.
//
// The player's save is never deleted or moved: it is backed up before it is overwritten, and
// a backup never overwrites an earlier one. Only the four save files are ever replaced. Saves
// and backups are published whole (common/publish.h): a new save is made in a private folder
// beside the save folder and swapped in by one rename, a backup is filled under a private
// name and takes its "savedata-..." name only when complete, so a kill at any moment leaves
// the old save or the new one and lists no half backup.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::ppsspp {

inline constexpr std::string_view kSaveFolderName = "ULUS10297FFT0000";
// The files of a complete save, in the order they are copied, compared and reported.
inline constexpr std::array<std::string_view, 4> kSaveFiles = {"FFTA.sys", "ICON0.PNG", "PARAM.SFO",
                                                               "PIC1.PNG"};

enum class SaveDataState { NotInstalled, MatchesPackage, HasLocalChanges };

// "notInstalled", "matchesPackage", "hasLocalChanges".
std::string_view save_data_state_name(SaveDataState state);

// One backup as the page sees it: its folder and when it was taken (seconds since 1970, 0
// when its name does not say).
struct SaveBackup {
  std::filesystem::path path;
  std::uint64_t taken_at = 0;
};

// Why installing or restoring failed.
struct SaveError {
  enum class Kind {
    FolderNotFound,
    PackageIncomplete,
    CopyIncomplete,
    Io,
    // The steps of the save-data commands around the store.
    FolderNotCreated,  // the installed save folder could not be made
    BackupFailed,      // the current save could not be backed up before a restore
    SettingsNotSaved,  // the save reset could not be recorded
    // The save folder is a link whose target could not take the new save; nothing changed.
    LinkTargetUnusable,
  };
  Kind kind = Kind::Io;
  std::filesystem::path folder;       // FolderNotFound: the path expected to be a folder;
                                      // FolderNotCreated: the folder
  std::vector<std::string> missing;   // PackageIncomplete, CopyIncomplete: in save-file order
  common::SystemError io;             // Io, FolderNotCreated, BackupFailed, SettingsNotSaved,
                                      // LinkTargetUnusable
  std::filesystem::path link_target;  // LinkTargetUnusable (`folder` is the link)

  // The player's sentence ("The patch package's save data is incomplete (missing: ...).").
  std::string text() const;
};

// Any thread. The names of `kSaveFiles`, in order, that are not files in `folder`.
std::vector<std::string> missing_save_files(const std::filesystem::path& folder);

// Any thread. Compares the save below `package` with the one below `installed` (both folders
// that hold "ULUS10297FFT0000"). An incomplete installed save is `NotInstalled`; a package
// copy that is missing or unreadable counts as a local change. Never fails.
SaveDataState compare_savedata(const std::filesystem::path& package,
                               const std::filesystem::path& installed);

// Any thread. Where a swap of the save folder below `installed` was cut off between its two
// renames (a file system that cannot exchange two names, a launcher killed in between), so that
// no save folder is there and the earlier one lies moved aside by us with no writer left, puts
// it back. True when it did. Every operation below that reads or writes the installed save
// does this first; start-up does it too, so the emulator never starts on a missing save.
Result<bool, common::SystemError> restore_interrupted_save(const std::filesystem::path& installed);

// Any thread. Copies the save files present below `installed` into a new backup folder
// "savedata-{seconds}" (or "savedata-{seconds}-{n}" when that name is taken) in `backups`.
// None when there is nothing to back up.
Result<std::optional<std::filesystem::path>, common::SystemError> backup_savedata(
    const std::filesystem::path& installed, const std::filesystem::path& backups);

// Any thread. Installs the package's save over the installed one, backing that up first into
// `backups` when given; other files of the save folder stay. A package without a complete
// save, or a copy that fails, changes nothing. The installed save folder's path on success.
Result<std::filesystem::path, SaveError> install_savedata_files(
    const std::filesystem::path& package, const std::filesystem::path& installed,
    const std::optional<std::filesystem::path>& backups);

// Any thread. Puts the save files that `backup` holds in place of the installed ones; the ones
// it lacks stay as they were. A copy that fails or would leave the save incomplete changes
// nothing. The installed save folder's path on success.
Result<std::filesystem::path, SaveError> restore_savedata_files(
    const std::filesystem::path& backup, const std::filesystem::path& installed);

// Any thread. The backups (folders holding "FFTA.sys") in `backups`, newest name first; a
// backup still being filled, under its private name, is none.
std::vector<std::filesystem::path> list_backups(const std::filesystem::path& backups);

// One `SaveBackup` per path, in the same order.
std::vector<SaveBackup> save_backup_entries(const std::vector<std::filesystem::path>& paths);

// The time in a backup folder's name: "savedata-{seconds}" or "savedata-{seconds}-{n}"; 0
// when the name gives none.
std::uint64_t backup_taken_at(std::string_view folder_name);

// Any thread. The first folder named "SAVEDATA" (any ASCII case) below `folder` that holds a
// folder "ULUS10297FFT0000": a folder's own entries before any deeper one, the first subfolder
// searched whole before the next, at most `depth` 3 levels below the top call's depth 0.
std::optional<std::filesystem::path> find_savedata(const std::filesystem::path& folder, int depth);

// Any thread. The save-data folder inside an unpacked package or a hand-picked folder, or none
// (`find_savedata` from depth 0).
std::optional<std::filesystem::path> find_savedata_dir(const std::filesystem::path& root);

}  // namespace qv::ppsspp
