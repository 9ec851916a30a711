/*
 * Inspects, backs up and searches for save folders on the paths it is given, keeping no state
 * between calls except what lies on the disk. A backup runs from the list of files present,
 * through a private staging folder filled by flushed copies, to a rename onto a name built from
 * the clock. That name is the only record of when a backup was made: listing sorts by it and
 * `backup_taken_at` parses it back, so writer and parser must change together. Absent saves and
 * unreadable folders come back as empty results, while failed writes come back as system errors.
 */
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

// The top folder is depth 0 and folders at depth 3 are still listed, so root/a/b/c/SAVEDATA is
// found but root/a/b/c/d/SAVEDATA is not.
constexpr int kMaxSearchDepth = 3;
constexpr std::string_view kBackupPrefix = "savedata-";
// A folder without this file is not listed as a backup, even if it holds other save files.
constexpr std::string_view kBackupMarker = "FFTA.sys";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

std::uint64_t seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number when cast
  // to unsigned.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// A backup being filled: "savedata.qv~backup-{process}-{n}" in the backups folder.
constexpr std::string_view kBackupStagingName = "savedata";
// Creating a staging folder and clearing old ones must use the same tag, or leftovers would not be
// recognised.
constexpr std::string_view kBackupTag = "backup";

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
  // Read once, so each candidate carries the same second even if the clock moves on during the
  // loop.
  const std::string base = std::string(kBackupPrefix) + std::to_string(seconds_now());
  for (unsigned n = 0;; ++n) {
    const fs::path candidate = join(backups, n == 0 ? base : base + "-" + std::to_string(n));
    // The publish itself reports a taken name, so there is no gap between testing a name and using
    // it. With "savedata-1700000000" taken, the next tries are "savedata-1700000000-1" and then
    // "-2"; an error other than EEXIST ends the loop.
    auto placed = staged.publish_where_free(candidate);
    if (placed) return candidate;
    if (placed.error().code != EEXIST) return Err{placed.error()};
  }
}

// Decimal digits with an optional leading "+", no overflow.
std::optional<std::uint64_t> parse_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a final 5 gives exactly UINT64_MAX and passes, while a
    // final 6 lowers the limit to 1844674407370955160 and is refused.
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
  // Reached only by a value outside the enumerators. Having no `default` lets the compiler warn
  // when a new state lacks a name.
  return "";
}

// Each kind reads just the fields that belong to it, so whoever builds the error must fill those.
// The sentences keep three outcomes apart for the player: nothing was changed, the new save is in
// place, or the change is still to be finished or undone.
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
    case Kind::RecordNotWritten:
      return "Could not write " + core::path_text(folder) +
             ", where the launcher keeps track of a save while it replaces it, so nothing was "
             "changed: " +
             io.text();
    case Kind::NotFlushed:
      return "The new save data is in place, but it could not be flushed to the disk: " + io.text();
    case Kind::InPlaceUnfinished:
      return "The new save data is in place, but the launcher could not finish the change: " +
             io.text() + ". It finishes it the next time it starts or works on save data.";
    case Kind::Unfinished:
      return "Save data could not be replaced: " + io.text() +
             ". The launcher finishes or undoes the change the next time it starts or works on "
             "save data.";
    case Kind::EarlierSwapUnfinished:
      return "An earlier change of the save data could not be finished or undone, so nothing "
             "was changed now: " +
             io.text();
  }
  return {};
}

std::vector<std::string> missing_save_files(const fs::path& folder) {
  std::vector<std::string> missing;
  for (auto name : kSaveFiles)
    if (!is_file(join(folder, name))) missing.emplace_back(name);
  return missing;
}

// The complement of `missing_save_files`: as long as the folder does not change, each save file
// name is in exactly one of the two lists.
std::vector<std::string> present_save_files(const fs::path& folder) {
  std::vector<std::string> present;
  for (auto name : kSaveFiles)
    if (is_file(join(folder, name))) present.emplace_back(name);
  return present;
}

SaveDataState compare_savedata(const fs::path& package, const fs::path& installed) {
  const fs::path theirs = join(package, kSaveFolderName);
  const fs::path ours = join(installed, kSaveFolderName);
  // Checked before the package is read, so an incomplete installed save is `NotInstalled` even
  // when the package's copy is incomplete too.
  if (!missing_save_files(ours).empty()) return SaveDataState::NotInstalled;
  for (auto name : kSaveFiles) {
    const auto a = common::read_file(join(theirs, name));
    if (!a) return SaveDataState::HasLocalChanges;
    const auto b = common::read_file(join(ours, name));
    // Whole contents are compared, and the first difference decides: if PARAM.SFO differs,
    // PIC1.PNG is not read. A file that was present a moment ago but cannot be read now also
    // counts as a change.
    if (!b || *a != *b) return SaveDataState::HasLocalChanges;
  }
  return SaveDataState::MatchesPackage;
}

Result<std::optional<fs::path>, common::SystemError> backup_savedata(const fs::path& installed,
                                                                     const fs::path& backups) {
  const fs::path save = join(installed, kSaveFolderName);
  // An empty optional is a success: callers must tell "nothing to back up" from a path and from an
  // error.
  if (!is_folder(save)) return std::optional<fs::path>();
  return backup_save_folder(save, backups);
}

Result<std::optional<fs::path>, common::SystemError> backup_save_folder(const fs::path& folder,
                                                                        const fs::path& backups) {
  // A partial save is backed up with whatever files it has; completeness is not required here.
  const auto present = present_save_files(folder);
  if (present.empty()) return std::optional<fs::path>();
  // Comes after the check for files, so a call with nothing to save does not create the backups
  // folder.
  TRY(common::create_dirs(backups));
  // Filled under a private name, so that no half backup is ever listed for a restore.
  const fs::path staging_name = join(backups, kBackupStagingName);
  common::remove_abandoned_siblings(staging_name, {kBackupTag});
  auto staged = TRY(common::Staged::new_folder(staging_name, kBackupTag));
  // Every copy must succeed before the publish below. A failure returns here, and the
  // "savedata-{seconds}" name never appears.
  TRY(copy_save_files(folder, staged.path(), present));
  return std::optional<fs::path>(TRY(publish_backup(staged, backups)));
}

std::vector<fs::path> list_backups(const fs::path& backups) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  // A backups folder that does not exist yet simply means no backups.
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error midway keeps the backups found so far instead of dropping the list.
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
  // File names are raw bytes here, so a name that is not valid UTF-8 is refused before it is
  // parsed.
  if (!common::is_valid_utf8(name) || !name.starts_with(kBackupPrefix)) return 0;
  std::string_view rest = name.substr(kBackupPrefix.size());
  // "{seconds}-{n}": the counter of a second backup within the same second.
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view counter = rest.substr(dash + 1);
    // Only a purely numeric tail is cut off: "1700000000-2" becomes "1700000000". For
    // "1700000000-old" the dash stays, the parse below fails and the result is 0.
    if (!counter.empty() && counter.find_first_not_of("0123456789") == std::string_view::npos)
      rest = rest.substr(0, dash);
  }
  return parse_seconds(rest).value_or(0);
}

// Works from the names alone and does not touch the disk.
std::vector<SaveBackup> save_backup_entries(const std::vector<fs::path>& paths) {
  std::vector<SaveBackup> entries;
  for (const auto& p : paths)
    entries.push_back(SaveBackup{p, backup_taken_at(p.filename().native())});
  return entries;
}

// Tests the entries of `folder`, not `folder` itself. Directory order is unspecified, so with two
// matches on one level either may be returned.
std::optional<fs::path> find_savedata(const fs::path& folder, int depth) {
  if (depth > kMaxSearchDepth) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An unreadable subfolder counts as holding nothing, so the caller goes on with the next one.
  if (ec) return std::nullopt;
  // Subfolders are set aside until the whole level has been tested, so that a match here wins over
  // a deeper one.
  std::vector<fs::path> deeper;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (!is_folder(entry)) continue;
    if (common::equals_ascii_ci(entry.filename().native(), "savedata") &&
        is_folder(join(entry, kSaveFolderName)))
      return entry;
    // A folder named SAVEDATA that lacks the save folder lands here as well, and is searched like
    // the rest.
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
