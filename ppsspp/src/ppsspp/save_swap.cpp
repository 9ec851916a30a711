#include "ppsspp/save_swap.h"

#include <stdio.h>  // rename
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "common/file_io.h"
#include "common/publish.h"
#include "common/utf8.h"
#include "ppsspp/disk.h"
#include "ppsspp/swap_record.h"

namespace qv::ppsspp {

namespace {

namespace fs = std::filesystem;
using common::FileId;
using common::is_real_folder;
using common::SystemError;
using Kind = SaveError::Kind;

// Private names: the next content of the save folder ("ULUS10297FFT0000.qv~saving-…" beside
// SAVEDATA, or "FFTA.sys.qv~saving-…" inside the save folder where it cannot be moved), and the
// record's own temporary file.
constexpr std::string_view kSavingTag = "saving";
constexpr std::string_view kRecordTag = "tmp";

SaveError failure(Kind kind, const SystemError& error, fs::path folder = {}) {
  return SaveError{kind, std::move(folder), {}, error};
}

SaveError io_error(const SystemError& error) {
  return failure(Kind::Io, error);
}

fs::path lock_file(const SwapJournal& journal) {
  return journal.record.parent_path() / (journal.record.filename().native() + ".lock");
}

// ---- the record ----

Status<SystemError> write_record(const fs::path& path, const SwapRecord& record) {
  TRY(common::create_dirs(path.parent_path()));
  return common::replace_file(path, swap_record_to_json(record), kRecordTag);
}

// Once its swap is finished or undone. The folder is flushed, but a failure there changes
// nothing: a record that a power cut brings back finds its swap settled, and goes again.
Status<SystemError> remove_record(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Err{SystemError::last()};
  (void)common::flush_path(path.parent_path());
  return Ok{};
}

// The record at `path`, or none. A damaged one (it is always published whole, so only a hand or
// a failing disk damages it) names nothing that can be trusted: it goes, and what it named stays
// as it is.
Result<std::optional<SwapRecord>, SystemError> read_record(const fs::path& path) {
  auto bytes = common::read_file(path);
  if (!bytes) {
    if (bytes.error().code == ENOENT) return std::optional<SwapRecord>();
    return Err{bytes.error()};
  }
  auto record = swap_record_from_json(*bytes);
  if (record) return std::optional<SwapRecord>(std::move(*record));
  TRY(remove_record(path));
  return std::optional<SwapRecord>();
}

// ---- what lies where ----

// Removes a file or folder of ours at the private name `path`, if one is there. A link there was
// not made by us: it stays, and what it leads to is not touched.
Status<SystemError> remove_ours(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Ok{};
    return Err{SystemError::last()};
  }
  if (S_ISLNK(st.st_mode)) return Ok{};
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return Err{SystemError::from(ec)};
  return Ok{};
}

// Removes the save folder made for a swap that is undone, if it is still there and empty: a file
// that the emulator or the player put in it meanwhile keeps it.
Status<SystemError> remove_made_folder(const fs::path& folder) {
  if (!is_real_folder(folder)) return Ok{};
  if (::rmdir(folder.c_str()) == 0) return common::flush_path(folder.parent_path());
  if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return Ok{};
  return Err{SystemError::last()};
}

// Whether the backup `backup` holds every save file of the folder `old`, byte for byte.
bool held_by_backup(const fs::path& old, const std::optional<fs::path>& backup) {
  for (auto name : kSaveFiles) {
    if (!is_file(join(old, name))) continue;
    if (!backup) return false;
    const auto mine = common::read_file(join(old, name));
    const auto kept = common::read_file(join(*backup, name));
    if (!mine || !kept || *mine != *kept) return false;
  }
  return true;
}

// An old save that a swap left waiting under a private name goes, once a whole backup holds it:
// the one made before the swap, or else a new one made of it now.
Status<SystemError> let_waiting_save_go(const fs::path& old, const std::optional<fs::path>& backup,
                                        const fs::path& backups) {
  if (!held_by_backup(old, backup)) TRY(backup_save_folder(old, backups));
  TRY(remove_ours(old));
  return common::flush_path(old.parent_path());
}

// ---- finishing or undoing a recorded swap ----

Result<Recovery, SystemError> recover_folder(const SwapRecord& r, const fs::path& backups) {
  if (r.phase == SwapRecord::Phase::Staging) {
    TRY(remove_ours(r.staged));
    return Recovery::Undone;
  }
  const auto at_save = common::file_id(r.save);
  const auto at_staged = common::file_id(r.staged);
  const auto at_aside = common::file_id(r.aside);
  std::optional<fs::path> waiting;  // the old save, where a swap leaves it
  if (r.old_id && at_staged == r.old_id) waiting = r.staged;  // names exchanged
  if (r.old_id && at_aside == r.old_id) waiting = r.aside;    // moved aside

  if (at_save == r.staged_id || at_staged != r.staged_id) {
    // The new save took the name. It is there still, or the player or the emulator removed or
    // replaced it since, which stays as they left it.
    if (at_save == r.staged_id) TRY(common::flush_folders_of(r.save, r.staged));
    if (waiting) TRY(let_waiting_save_go(*waiting, r.backup, backups));
    return Recovery::Finished;
  }
  // The new save never took the name: the old one comes back, unless something else made a
  // save folder there meanwhile; then both are kept, the old one as a backup.
  if (waiting == r.aside) {
    if (!at_save) {
      TRY(common::rename_where_free(r.aside, r.save));
      TRY(common::flush_folders_of(r.save, r.aside));
    } else {
      TRY(let_waiting_save_go(r.aside, r.backup, backups));
    }
  }
  TRY(remove_ours(r.staged));
  return Recovery::Undone;
}

// Renames each new file still at its private name over its own name in the save folder.
Status<SystemError> rename_staged_files(const SwapRecord& r) {
  for (const auto& file : r.files) {
    if (common::file_id(file.staged) != file.id) continue;  // renamed already
    if (::rename(file.staged.c_str(), join(r.save, file.name).c_str()) != 0)
      return Err{SystemError::last()};
  }
  return Ok{};
}

// Files renamed over their names one by one: every new file was whole and flushed before the
// first rename, so a swap cut off among them is finished.
Result<Recovery, SystemError> recover_files(const SwapRecord& r) {
  if (r.phase == SwapRecord::Phase::Staging) {
    for (const auto& file : r.files) TRY(remove_ours(file.staged));
    if (r.made_save_folder) TRY(remove_made_folder(r.save));
    return Recovery::Undone;
  }
  TRY(rename_staged_files(r));
  // The player may have removed the whole save folder since.
  if (is_real_folder(r.save)) TRY(common::flush_path(r.save));
  return Recovery::Finished;
}

// With the journal's lock held.
Result<Recovery, SystemError> recover_locked(const SwapJournal& journal) {
  const auto record = TRY(read_record(journal.record));
  if (!record) return Recovery::NoneRecorded;
  const Recovery done = record->kind == SwapRecord::Kind::Folder
                            ? TRY(recover_folder(*record, journal.backups))
                            : TRY(recover_files(*record));
  TRY(remove_record(journal.record));
  return done;
}

// ---- the swap ----

// Where the save folder lies and where its next content is made.
struct SavePlace {
  fs::path folder;               // the save folder itself: in SAVEDATA, or a link's target
  fs::path staging;              // where the new save is made: on the same file system, but
                                 // never inside a folder named SAVEDATA
  std::optional<fs::path> link;  // the save folder's name in SAVEDATA when it is a link
};

bool named_savedata(const fs::path& folder) {
  return common::equals_ascii_ci(folder.filename().native(), "SAVEDATA");
}

Result<SavePlace, SystemError> save_place(const fs::path& installed) {
  std::error_code ec;
  const fs::path savedata = fs::weakly_canonical(fs::absolute(installed), ec);
  if (ec) return Err{SystemError::from(ec)};
  const fs::path save = join(installed, kSaveFolderName);
  SavePlace place;
  if (fs::is_symlink(fs::symlink_status(save, ec))) {
    fs::path target = fs::read_symlink(save, ec);
    if (ec) return Err{SystemError::from(ec)};
    if (target.is_relative()) target = savedata / target;
    place.folder = fs::weakly_canonical(target, ec);
    if (ec) return Err{SystemError::from(ec)};
    place.link = save;
  } else {
    place.folder = savedata / kSaveFolderName;
  }
  // The emulator lists every folder of its SAVEDATA whose name begins with the game's id: the
  // new save is made beside that folder, also where a link leads into another emulator's.
  place.staging = place.folder.parent_path();
  while ((place.staging == savedata || named_savedata(place.staging)) &&
         place.staging.has_relative_path())
    place.staging = place.staging.parent_path();
  return place;
}

// One step of a swap that failed, and whether it was a flush: the new save may then be in place
// but not yet on the disk.
struct StepFailure {
  SystemError error;
  bool flushing = false;
};
using Step = Status<StepFailure>;

Step moved(Status<SystemError> done) {
  if (!done) return Err{StepFailure{done.error(), false}};
  return Ok{};
}

Step flushed(Status<SystemError> done) {
  if (!done) return Err{StepFailure{done.error(), true}};
  return Ok{};
}

// Whether the save folder cannot be renamed where it is: another file system than the folder it
// would move to, an overlay's lower layer, a mount point.
bool cannot_move(const SystemError& error) {
  return error.code == EXDEV || error.code == EBUSY;
}

// Fills the recorded private folder with the new content of the save folder: `names` copied
// from `from`, then every other entry of the current folder carried over unchanged (hard links:
// nothing of the current save is rewritten), all flushed.
Result<common::Staged, SystemError> stage_folder(const fs::path& from,
                                                 const std::vector<std::string>& names,
                                                 const SwapRecord& r) {
  auto staged = TRY(common::Staged::new_folder_at(r.staged));
  for (const auto& name : names)
    TRY(common::copy_whole_file(join(from, name), join(r.staged, name), common::Flush::Yes));
  if (is_real_folder(r.save)) {
    std::error_code ec;
    for (fs::directory_iterator it(r.save, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      TRY(common::link_or_copy(it->path(), join(r.staged, name)));
    }
    if (ec) return Err{SystemError::from(ec)};
    struct stat st {};
    if (::stat(r.save.c_str(), &st) == 0) ::chmod(r.staged.c_str(), st.st_mode & 07777);
  }
  TRY(common::flush_tree(r.staged));
  return staged;
}

// The renames that put the staged folder at the save's name; the old one ends at the staged
// name (names exchanged) or at the aside name (moved aside first).
Step swap_folders(const SwapRecord& r) {
  if (!r.old_id) {
    TRY(moved(common::rename_where_free(r.staged, r.save)));
    return flushed(common::flush_folders_of(r.save, r.staged));
  }
  auto exchanged = common::exchange_names(r.staged, r.save);
  if (exchanged) return flushed(common::flush_folders_of(r.save, r.staged));
  if (exchanged.error().code != EINVAL && exchanged.error().code != ENOSYS) return moved(exchanged);
  // The file system cannot exchange two names: between the two renames there is no save at
  // its name, and the record says where it is.
  if (common::file_id(r.save) != r.old_id) return Err{StepFailure{SystemError{EAGAIN}}};
  TRY(moved(common::rename_where_free(r.save, r.aside)));
  TRY(flushed(common::flush_folders_of(r.save, r.aside)));
  TRY(moved(common::rename_where_free(r.staged, r.save)));
  return flushed(common::flush_folders_of(r.save, r.staged));
}

Step rename_files(const SwapRecord& r) {
  TRY(moved(rename_staged_files(r)));
  return flushed(common::flush_path(r.save));
}

// Whether every new file of the record lies at its name.
bool new_save_in_place(const SwapRecord& r) {
  if (r.kind == SwapRecord::Kind::Folder) return common::file_id(r.save) == r.staged_id;
  return std::all_of(r.files.begin(), r.files.end(), [&](const SwapRecord::File& file) {
    return common::file_id(join(r.save, file.name)) == file.id;
  });
}

}  // namespace

Result<SaveSwaps, SaveError> SaveSwaps::begin(const SwapJournal& journal) {
  const auto not_written = [&](const SystemError& error) {
    return failure(Kind::RecordNotWritten, error, journal.record);
  };
  TRY_MAP(common::create_dirs(journal.record.parent_path()), not_written);
  auto lock = TRY_MAP(common::FileLock::acquire(lock_file(journal)), not_written);
  TRY_MAP(recover_locked(journal),
          [](const SystemError& error) { return failure(Kind::EarlierSwapUnfinished, error); });
  return SaveSwaps(journal, std::move(lock));
}

Result<Recovery, SaveError> recover_save_swap(const SwapJournal& journal) {
  struct stat st {};
  if (::lstat(journal.record.c_str(), &st) != 0 && errno == ENOENT) return Recovery::NoneRecorded;
  const auto unfinished = [](const SystemError& error) {
    return failure(Kind::EarlierSwapUnfinished, error);
  };
  const auto lock = TRY_MAP(common::FileLock::acquire(lock_file(journal)), unfinished);
  return TRY_MAP(recover_locked(journal), unfinished);
}

namespace {

// How one way of replacing the save ended: done, or not possible here with nothing changed.
enum class Attempt { Done, FolderCannotMove };

// After the renames, or a failure among them, the record finishes or undoes the swap, and the
// reply says what really happened.
Result<Attempt, SaveError> settle(const SwapJournal& journal, const SwapRecord& r, const Step& step,
                                  const std::function<SaveError(const SystemError&)>& unchanged) {
  auto recovered = recover_locked(journal);
  const bool flush_failed = !step && step.error().flushing;
  if (!recovered) {
    if (!new_save_in_place(r)) return Err{failure(Kind::Unfinished, recovered.error())};
    if (flush_failed) return Err{failure(Kind::NotFlushed, step.error().error)};
    return Err{failure(Kind::InPlaceUnfinished, recovered.error())};
  }
  if (*recovered == Recovery::Finished) {
    if (flush_failed) return Err{failure(Kind::NotFlushed, step.error().error)};
    return Attempt::Done;
  }
  const SystemError error = step ? SystemError{EAGAIN} : step.error().error;
  if (cannot_move(error)) return Attempt::FolderCannotMove;
  return Err{unchanged(error)};
}

// A failure while the record of a staged swap was being replaced: which of the two records is
// on the disk is not known, so the one read back decides, as after a kill.
SaveError after_record_failure(const SwapJournal& journal, const SwapRecord& r,
                               const SystemError& error,
                               const std::function<SaveError(const SystemError&)>& not_written) {
  auto settled = settle(journal, r, Err{StepFailure{error, true}}, not_written);
  return settled ? not_written(error) : settled.error();
}

// Undoes what a swap staged before anything on the memory stick changed, then answers `error`.
SaveError undo_staging(const SwapJournal& journal, SaveError error) {
  (void)recover_locked(journal);  // what stays is ours, and the next start removes it
  return error;
}

using ToSaveError = std::function<SaveError(const SystemError&)>;

// One replacement of the save folder, the ways it can go.
struct SaveReplacement {
  const SwapJournal& journal;
  const SavePlace& place;
  const std::optional<fs::path>& backup_of_old;
  ToSaveError unchanged;    // a failure that changed nothing
  ToSaveError not_written;  // the record could not be written, and nothing changed

  SwapRecord record(SwapRecord::Kind kind) const {
    SwapRecord r;
    r.kind = kind;
    r.save = place.folder;
    r.backup = backup_of_old;
    return r;
  }

  // The whole folder, made beside and swapped in.
  Result<Attempt, SaveError> whole_folder(const fs::path& from,
                                          const std::vector<std::string>& names) const {
    SwapRecord r = record(SwapRecord::Kind::Folder);
    const fs::path beside = place.staging / place.folder.filename();
    common::remove_abandoned_siblings(beside, {kSavingTag});
    r.staged = common::private_sibling(beside, kSavingTag);
    r.aside = common::private_sibling(beside, common::kMovedAsideTag);
    if (auto written = write_record(journal.record, r); !written)
      return Err{undo_staging(journal, not_written(written.error()))};
    auto staged = stage_folder(from, names, r);
    if (!staged) return Err{undo_staging(journal, unchanged(staged.error()))};
    if (auto missing = missing_save_files(r.staged); !missing.empty())
      return Err{
          undo_staging(journal, SaveError{Kind::CopyIncomplete, {}, std::move(missing), {}})};
    r.phase = SwapRecord::Phase::Swapping;
    r.staged_id = common::file_id(r.staged);
    if (is_real_folder(r.save)) r.old_id = common::file_id(r.save);
    staged->keep();  // from here the record says what becomes of it
    if (auto written = write_record(journal.record, r); !written)
      return Err{after_record_failure(journal, r, written.error(), not_written)};
    return settle(journal, r, swap_folders(r), unchanged);
  }

  // Where the folder cannot be moved: its files replaced inside it, all of them written aside
  // first, so that the folder is never a mix once the record is settled.
  Status<SaveError> files_in_place(const fs::path& from,
                                   const std::vector<std::string>& names) const {
    std::vector<std::string> missing;
    for (auto name : kSaveFiles)
      if (std::find(names.begin(), names.end(), name) == names.end() &&
          !is_file(join(place.folder, name)))
        missing.emplace_back(name);
    if (!missing.empty()) return Err{SaveError{Kind::CopyIncomplete, {}, std::move(missing), {}}};
    SwapRecord r = record(SwapRecord::Kind::Files);
    for (const auto& name : names) {
      const fs::path file = join(place.folder, name);
      common::remove_abandoned_siblings(file, {kSavingTag});
      r.files.push_back({name, common::private_sibling(file, kSavingTag), std::nullopt});
    }
    const auto undo = [&](SaveError error) { return undo_staging(journal, std::move(error)); };
    // No save folder yet (and none can be moved in): the files go into a new one, which the
    // record names first, so that undoing the swap removes it again.
    r.made_save_folder = !is_real_folder(place.folder);
    if (auto written = write_record(journal.record, r); !written)
      return Err{undo(not_written(written.error()))};
    if (r.made_save_folder) {
      if (::mkdir(place.folder.c_str(), 0755) != 0)
        return Err{undo(unchanged(SystemError::last()))};
      if (auto flushed = common::flush_path(place.folder.parent_path()); !flushed)
        return Err{undo(unchanged(flushed.error()))};
    }
    std::vector<common::Staged> staged;
    for (auto& file : r.files) {
      auto made = common::Staged::new_file_at(file.staged);
      if (!made) return Err{undo(unchanged(made.error()))};
      staged.push_back(std::move(made->first));
      auto copied = made->second.close();
      if (copied)
        copied = common::copy_whole_file(join(from, file.name), file.staged, common::Flush::Yes);
      if (!copied) return Err{undo(unchanged(copied.error()))};
      file.id = common::file_id(file.staged);
    }
    if (auto flushed_folder = common::flush_path(place.folder); !flushed_folder)
      return Err{undo(unchanged(flushed_folder.error()))};
    r.phase = SwapRecord::Phase::Swapping;
    for (auto& file : staged) file.keep();
    // From here a swap cut off is finished from its record, never undone.
    if (auto written = write_record(journal.record, r); !written)
      return Err{after_record_failure(journal, r, written.error(), not_written)};
    TRY(settle(journal, r, rename_files(r), unchanged));
    return Ok{};
  }
};

}  // namespace

Result<fs::path, SaveError> SaveSwaps::replace(const fs::path& from,
                                               const std::vector<std::string>& names,
                                               const fs::path& installed,
                                               const std::optional<fs::path>& backup_of_old) {
  const SavePlace place = TRY_MAP(save_place(installed), io_error);
  const SaveReplacement replacement{
      journal_, place, backup_of_old,
      // Before anything changes, a failure where the save folder is a link names the link.
      [&](const SystemError& error) {
        if (!place.link) return io_error(error);
        SaveError failed = failure(Kind::LinkTargetUnusable, error, *place.link);
        failed.link_target = place.folder;
        return failed;
      },
      [&](const SystemError& error) {
        return failure(Kind::RecordNotWritten, error, journal_.record);
      }};
  if (place.link) {
    if (!is_folder(place.folder)) return Err{replacement.unchanged(SystemError{ENOENT})};
  } else {
    TRY_MAP(common::create_dirs(place.folder.parent_path()), io_error);
    struct stat st {};
    if (::lstat(place.folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return Err{io_error(SystemError{EEXIST})};
  }
  // A folder where a save file belongs would be dropped by the swap; copying over it fails, as
  // copying over a folder does.
  for (const auto& name : names)
    if (is_folder(join(place.folder, name))) return Err{replacement.unchanged(SystemError{EISDIR})};

  if (TRY(replacement.whole_folder(from, names)) == Attempt::FolderCannotMove)
    TRY(replacement.files_in_place(from, names));
  return join(installed, kSaveFolderName);
}

Result<fs::path, SaveError> install_savedata_files(const fs::path& package,
                                                   const fs::path& installed,
                                                   const std::optional<fs::path>& backups,
                                                   SaveSwaps& swaps) {
  const fs::path source = join(package, kSaveFolderName);
  if (!is_folder(source)) return Err{SaveError{Kind::FolderNotFound, source, {}, {}}};
  if (auto missing = missing_save_files(source); !missing.empty())
    return Err{SaveError{Kind::PackageIncomplete, {}, std::move(missing), {}}};
  std::optional<fs::path> backup;
  if (backups) backup = TRY_MAP(backup_savedata(installed, *backups), io_error);
  return swaps.replace(source, std::vector<std::string>(kSaveFiles.begin(), kSaveFiles.end()),
                       installed, backup);
}

Result<fs::path, SaveError> restore_savedata_files(const fs::path& backup,
                                                   const fs::path& installed, SaveSwaps& swaps,
                                                   const std::optional<fs::path>& backup_of_old) {
  return swaps.replace(backup, present_save_files(backup), installed, backup_of_old);
}

}  // namespace qv::ppsspp
