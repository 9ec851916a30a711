// The game's save data: the save folder "ULUS10297FFT0000" with its four files, on the
// emulator's memory stick (root\PSP\SAVEDATA) and inside an unpacked patch package. Telling
// whether the installed save matches the package's, backing it up, installing the package's
// save, restoring a backup, listing backups, and finding the save data in a package. The
// callers supply the folders; nothing here knows where they lie.
//
// The player's save is never deleted: it is backed up before it is overwritten, and a backup
// never overwrites an earlier one. Only the four save files are ever replaced. Backups are
// published whole (common/publish.h): filled under a private name, they take their
// "savedata-..." name only when complete, so no half backup is ever listed. Replacing the
// installed save is ppsspp/save_swap.h.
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
    // The record that keeps a swap recoverable could not be written; nothing changed.
    RecordNotWritten,
    // The new save is in place, but the last flush failed.
    NotFlushed,
    // The new save is in place, but the old one could not be put away yet; the next start does.
    InPlaceUnfinished,
    // A failure after the change could not be undone yet; the next start finishes or undoes it.
    Unfinished,
    // A swap that an earlier run left could not be finished or undone; nothing was changed now.
    EarlierSwapUnfinished,
  };
  Kind kind = Kind::Io;
  std::filesystem::path folder;       // FolderNotFound: the path expected to be a folder;
                                      // FolderNotCreated: the folder; RecordNotWritten: the record
  std::vector<std::string> missing;   // PackageIncomplete, CopyIncomplete: in save-file order
  common::SystemError io;             // every kind but FolderNotFound, PackageIncomplete and
                                      // CopyIncomplete
  std::filesystem::path link_target;  // LinkTargetUnusable (`folder` is the link)

  // The player's sentence ("The patch package's save data is incomplete (missing: ...).").
  std::string text() const;
};

// Any thread. The names of `kSaveFiles`, in order, that are not files in `folder`, and those that
// are.
std::vector<std::string> missing_save_files(const std::filesystem::path& folder);
std::vector<std::string> present_save_files(const std::filesystem::path& folder);

// Any thread. Compares the save below `package` with the one below `installed` (both folders
// that hold "ULUS10297FFT0000"). An incomplete installed save is `NotInstalled`; a package
// copy that is missing or unreadable counts as a local change. Never fails.
SaveDataState compare_savedata(const std::filesystem::path& package,
                               const std::filesystem::path& installed);

// Any thread. Copies the save files present below `installed` into a new backup folder
// "savedata-{seconds}" (or "savedata-{seconds}-{n}" when that name is taken) in `backups`.
// None when there is nothing to back up.
Result<std::optional<std::filesystem::path>, common::SystemError> backup_savedata(
    const std::filesystem::path& installed, const std::filesystem::path& backups);

// Any thread. The same for the save files of the save folder `folder` itself.
Result<std::optional<std::filesystem::path>, common::SystemError> backup_save_folder(
    const std::filesystem::path& folder, const std::filesystem::path& backups);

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
