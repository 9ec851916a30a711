#include "ppsspp/savedata.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/file_io.h"
#include "common/publish.h"
#include "common/utf8.h"
#include "ppsspp/disk.h"

namespace qv::ppsspp {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxSearchDepth = 3;
constexpr std::string_view kBackupPrefix = "savedata-";
constexpr std::string_view kBackupMarker = "FFTA.sys";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

SaveError io_error(const common::SystemError& error) {
  return SaveError{SaveError::Kind::Io, {}, {}, error};
}

std::uint64_t seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Private names: a backup being filled ("savedata.qv~backup-{process}-{n}" in the backups
// folder), and the next content of the save folder ("ULUS10297FFT0000.qv~saving-{process}-{n}"
// outside SAVEDATA, or "FFTA.sys.qv~saving-…" inside the save folder where it cannot be
// swapped whole).
constexpr std::string_view kBackupStagingName = "savedata";
constexpr std::string_view kBackupTag = "backup";
constexpr std::string_view kSavingTag = "saving";

// Where the save folder lies and where its next content is made. Never in SAVEDATA itself: the
// emulator lists every folder there whose name begins with the game's id, and would show a
// second copy of the save.
struct SavePlace {
  fs::path folder;               // the save folder itself: in SAVEDATA, or a link's target
  fs::path staging;              // beside it, or beside SAVEDATA: on the same file system
  std::optional<fs::path> link;  // the save folder's name in SAVEDATA when it is a link
};

Result<SavePlace, common::SystemError> save_place(const fs::path& installed) {
  std::error_code ec;
  const fs::path savedata = fs::weakly_canonical(fs::absolute(installed), ec);
  if (ec) return Err{common::SystemError::from(ec)};
  const fs::path save = join(installed, kSaveFolderName);
  SavePlace place;
  if (fs::is_symlink(fs::symlink_status(save, ec))) {
    fs::path target = fs::read_symlink(save, ec);
    if (ec) return Err{common::SystemError::from(ec)};
    if (target.is_relative()) target = savedata / target;
    place.folder = fs::weakly_canonical(target, ec);
    if (ec) return Err{common::SystemError::from(ec)};
    place.link = save;
  } else {
    place.folder = savedata / kSaveFolderName;
  }
  const fs::path holder = place.folder.parent_path();
  place.staging = holder == savedata ? savedata.parent_path() : holder;
  return place;
}

// Copies the named files from `from` into the new folder `to`, each flushed; stops at the first
// failure.
Status<common::SystemError> copy_save_files(const fs::path& from, const fs::path& to,
                                            const std::vector<std::string>& names) {
  for (const auto& name : names)
    TRY(common::copy_whole_file(join(from, name), join(to, name), common::Flush::Yes));
  return Ok{};
}

// Publishes the filled folder `staged` as "savedata-{seconds}" in `backups`, or as the next free
// "savedata-{seconds}-{n}": two backups within one second must both survive (a restore backs
// up the current save first and may be reading from a backup of that very second).
Result<fs::path, common::SystemError> publish_backup(common::Staged& staged,
                                                     const fs::path& backups) {
  const std::string base = std::string(kBackupPrefix) + std::to_string(seconds_now());
  for (unsigned n = 0;; ++n) {
    const fs::path candidate = join(backups, n == 0 ? base : base + "-" + std::to_string(n));
    auto placed = staged.publish_where_free(candidate);
    if (placed) return candidate;
    if (placed.error().code != EEXIST) return Err{placed.error()};
  }
}

// Makes `names` the first entries of a new content for the save folder, copied from `from`,
// then carries every other entry of the current folder over unchanged (hard links: nothing of
// the current save is rewritten).
Result<common::Staged, common::SystemError> stage_save(const fs::path& from,
                                                       const std::vector<std::string>& names,
                                                       const SavePlace& place) {
  // A folder where a save file belongs would be dropped by the swap; copying over it fails, as
  // copying over a folder does.
  for (const auto& name : names)
    if (is_folder(join(place.folder, name))) return Err{common::SystemError{EISDIR}};
  const fs::path beside = place.staging / place.folder.filename();
  common::remove_abandoned_siblings(beside, {kSavingTag});
  auto staged = TRY(common::Staged::new_folder(beside, kSavingTag));
  TRY(copy_save_files(from, staged.path(), names));
  std::error_code ec;
  for (fs::directory_iterator it(place.folder, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    TRY(common::link_or_copy(it->path(), join(staged.path(), name)));
  }
  if (ec) return Err{common::SystemError::from(ec)};
  struct stat st {};
  if (::stat(place.folder.c_str(), &st) == 0) ::chmod(staged.path().c_str(), st.st_mode & 07777);
  return staged;
}

// Where the save folder cannot be renamed (an overlay's lower layer, another file system than
// the one beside it): each file is written aside inside the folder and renamed over its own
// name, so no file is ever torn, though a kill between two files leaves some old, some new.
Status<common::SystemError> replace_files_in_place(const fs::path& from,
                                                   const std::vector<std::string>& names,
                                                   const fs::path& folder) {
  for (const auto& name : names) {
    const fs::path target = join(folder, name);
    common::remove_abandoned_siblings(target, {kSavingTag});
    auto [staged, file] = TRY(common::Staged::new_file(target, kSavingTag));
    TRY(file.close());
    TRY(common::copy_whole_file(join(from, name), staged.path(), common::Flush::Yes));
    TRY(staged.publish_over(target));
  }
  return Ok{};
}

// Replaces the save below `installed` whole: `names` from `from`, the rest as it was. The
// current save stays whole until the rename that swaps the new one in; a copy that fails or
// comes out incomplete leaves it as it was. A save folder that is a link stays one: its target
// receives the new save.
Result<fs::path, SaveError> swap_in_save(const fs::path& from,
                                         const std::vector<std::string>& names,
                                         const fs::path& installed) {
  const fs::path target = join(installed, kSaveFolderName);
  const SavePlace place = TRY_MAP(save_place(installed), io_error);
  // Before anything changes, a failure where the save folder is a link names the link.
  const auto unchanged = [&](const common::SystemError& error) {
    if (!place.link) return io_error(error);
    SaveError failure{SaveError::Kind::LinkTargetUnusable, *place.link, {}, error};
    failure.link_target = place.folder;
    return failure;
  };
  if (place.link) {
    if (!is_folder(place.folder)) return Err{unchanged(common::SystemError{ENOENT})};
  } else {
    TRY_MAP(common::create_dirs(place.folder), io_error);
  }
  {
    auto staged = TRY_MAP(stage_save(from, names, place), unchanged);
    if (auto missing = missing_save_files(staged.path()); !missing.empty())
      return Err{SaveError{SaveError::Kind::CopyIncomplete, {}, std::move(missing), {}}};
    auto swapped = staged.publish_over(place.folder);
    if (swapped) return target;
    if (swapped.error().code != EXDEV) return Err{unchanged(swapped.error())};
  }
  TRY_MAP(replace_files_in_place(from, names, place.folder), io_error);
  if (auto missing = missing_save_files(place.folder); !missing.empty())
    return Err{SaveError{SaveError::Kind::CopyIncomplete, {}, std::move(missing), {}}};
  return target;
}

std::vector<std::string> present_save_files(const fs::path& folder) {
  std::vector<std::string> present;
  for (auto name : kSaveFiles)
    if (is_file(join(folder, name))) present.emplace_back(name);
  return present;
}

// Decimal digits with an optional leading "+", no overflow.
std::optional<std::uint64_t> parse_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view save_data_state_name(SaveDataState state) {
  switch (state) {
    case SaveDataState::NotInstalled:
      return "notInstalled";
    case SaveDataState::MatchesPackage:
      return "matchesPackage";
    case SaveDataState::HasLocalChanges:
      return "hasLocalChanges";
  }
  return "";
}

std::string SaveError::text() const {
  switch (kind) {
    case Kind::FolderNotFound:
      return "Save data folder not found in the patch package: " + core::path_text(folder);
    case Kind::PackageIncomplete:
      return "The patch package's save data is incomplete (missing: " + joined(missing) + ").";
    case Kind::CopyIncomplete:
      return "Save data did not copy correctly (missing: " + joined(missing) + ").";
    case Kind::Io:
      return io.text();
    case Kind::FolderNotCreated:
      return "Could not create " + core::path_text(folder) + ": " + io.text();
    case Kind::BackupFailed:
      return "Could not back up current save data before restoring: " + io.text();
    case Kind::SettingsNotSaved:
      return "Could not save settings: " + io.text();
    case Kind::LinkTargetUnusable:
      return "Your save folder " + core::path_text(folder) + " is a link to " +
             core::path_text(link_target) +
             ", and the new save could not be written there, so nothing was changed: " + io.text();
  }
  return {};
}

std::vector<std::string> missing_save_files(const fs::path& folder) {
  std::vector<std::string> missing;
  for (auto name : kSaveFiles)
    if (!is_file(join(folder, name))) missing.emplace_back(name);
  return missing;
}

SaveDataState compare_savedata(const fs::path& package, const fs::path& installed) {
  const fs::path theirs = join(package, kSaveFolderName);
  const fs::path ours = join(installed, kSaveFolderName);
  if (!missing_save_files(ours).empty()) return SaveDataState::NotInstalled;
  for (auto name : kSaveFiles) {
    const auto a = common::read_file(join(theirs, name));
    if (!a) return SaveDataState::HasLocalChanges;
    const auto b = common::read_file(join(ours, name));
    if (!b || *a != *b) return SaveDataState::HasLocalChanges;
  }
  return SaveDataState::MatchesPackage;
}

Result<bool, common::SystemError> restore_interrupted_save(const fs::path& installed) {
  const SavePlace place = TRY(save_place(installed));
  return common::restore_moved_aside(place.folder, place.staging);
}

Result<std::optional<fs::path>, common::SystemError> backup_savedata(const fs::path& installed,
                                                                     const fs::path& backups) {
  TRY(restore_interrupted_save(installed));
  const fs::path save = join(installed, kSaveFolderName);
  if (!is_folder(save)) return std::optional<fs::path>();
  const auto present = present_save_files(save);
  if (present.empty()) return std::optional<fs::path>();
  TRY(common::create_dirs(backups));
  // Filled under a private name, so that no half backup is ever listed for a restore.
  const fs::path staging_name = join(backups, kBackupStagingName);
  common::remove_abandoned_siblings(staging_name, {kBackupTag});
  auto staged = TRY(common::Staged::new_folder(staging_name, kBackupTag));
  TRY(copy_save_files(save, staged.path(), present));
  return std::optional<fs::path>(TRY(publish_backup(staged, backups)));
}

Result<fs::path, SaveError> install_savedata_files(const fs::path& package,
                                                   const fs::path& installed,
                                                   const std::optional<fs::path>& backups) {
  const fs::path source = join(package, kSaveFolderName);
  if (!is_folder(source)) return Err{SaveError{SaveError::Kind::FolderNotFound, source, {}, {}}};
  if (auto missing = missing_save_files(source); !missing.empty())
    return Err{SaveError{SaveError::Kind::PackageIncomplete, {}, std::move(missing), {}}};
  // The backup puts an interrupted swap back first; without one, that is done here.
  if (backups)
    TRY_MAP(backup_savedata(installed, *backups), io_error);
  else
    TRY_MAP(restore_interrupted_save(installed), io_error);
  return swap_in_save(source, std::vector<std::string>(kSaveFiles.begin(), kSaveFiles.end()),
                      installed);
}

Result<fs::path, SaveError> restore_savedata_files(const fs::path& backup,
                                                   const fs::path& installed) {
  TRY_MAP(restore_interrupted_save(installed), io_error);
  return swap_in_save(backup, present_save_files(backup), installed);
}

std::vector<fs::path> list_backups(const fs::path& backups) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A backup still being filled (or left half filled by a run that was killed) is none.
    if (common::is_private_sibling(it->path().filename().native(), kBackupStagingName)) continue;
    if (is_folder(it->path()) && is_file(join(it->path(), kBackupMarker)))
      found.push_back(it->path());
  }
  // An order of names: with ten-digit times (and "-n" after a taken name) the newest is first.
  std::sort(found.begin(), found.end());
  std::reverse(found.begin(), found.end());
  return found;
}

std::uint64_t backup_taken_at(std::string_view name) {
  if (!common::is_valid_utf8(name) || !name.starts_with(kBackupPrefix)) return 0;
  std::string_view rest = name.substr(kBackupPrefix.size());
  // "{seconds}-{n}": the counter of a second backup within the same second.
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view counter = rest.substr(dash + 1);
    if (!counter.empty() && counter.find_first_not_of("0123456789") == std::string_view::npos)
      rest = rest.substr(0, dash);
  }
  return parse_seconds(rest).value_or(0);
}

std::vector<SaveBackup> save_backup_entries(const std::vector<fs::path>& paths) {
  std::vector<SaveBackup> entries;
  for (const auto& p : paths)
    entries.push_back(SaveBackup{p, backup_taken_at(p.filename().native())});
  return entries;
}

std::optional<fs::path> find_savedata(const fs::path& folder, int depth) {
  if (depth > kMaxSearchDepth) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> deeper;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (!is_folder(entry)) continue;
    if (common::equals_ascii_ci(entry.filename().native(), "savedata") &&
        is_folder(join(entry, kSaveFolderName)))
      return entry;
    deeper.push_back(entry);
  }
  for (const auto& sub : deeper) {
    if (auto found = find_savedata(sub, depth + 1)) return found;
  }
  return std::nullopt;
}

std::optional<fs::path> find_savedata_dir(const fs::path& root) {
  return find_savedata(root, 0);
}

}  // namespace qv::ppsspp
