// Replacing the installed save: installing the package's save and restoring a backup, each as
// one transaction with a record of its own, as a database's rollback journal.
//
// Before the first change on the memory stick, a record (ppsspp/swap_record.h) in the
// launcher's data folder names the save folder (links resolved), where the new save is made and
// where the old one will wait; once the new save is whole and flushed, the record is written
// again with what the new folder is and what the old one was (device and inode). The record goes
// only when the swap is finished and flushed.
//
// Wherever a record is found (at start-up, and before every command that reads or changes the
// save) the swap it names is finished or undone from the record alone, with no memory-stick
// lookup: the new folder at the save's name means the swap happened, and it is finished; the
// new folder still at its private name means it did not, and the old save is put back; the new
// folder at neither means the swap happened and the player or the emulator removed or replaced
// the save since, which stays as they left it. An old save that waits is removed only when a
// whole backup holds it; otherwise it becomes a backup first. So nothing is deleted by guess,
// and nothing comes back after the player's own deletion.
//
// The new save is made beside the save folder's folder, never inside a folder named SAVEDATA
// (the emulator lists every folder there whose name begins with the game's id). Where the two
// names cannot be exchanged (NTFS through ntfs-3g, exFAT, network shares) the old folder is
// moved aside and the new one renamed in. Where the save folder cannot be moved at all (an
// overlay's lower layer, another file system, a mount point) each new file is written and
// flushed aside inside the save folder before the first is renamed over its own name, and a
// swap cut off there is finished from the record: the folder is never a mix of two saves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/file_lock.h"
#include "common/result.h"
#include "ppsspp/savedata.h"

namespace qv::ppsspp {

// Where the save commands of one data folder keep the record of a swap, and the backups folder
// where an old save that no backup holds goes.
struct SwapJournal {
  std::filesystem::path record;
  std::filesystem::path backups;
};

// What finishing or undoing a recorded swap found.
enum class Recovery {
  NoneRecorded,
  Finished,  // the new save took the save's name; the old one is gone or in a backup
  Undone,    // the new save never took the name; the old one is back (or was never moved)
};

// The journal held for one save command: its lock, so that a second launcher sharing the data
// folder waits for this one's swap to end, and no recorded swap left open. One thread.
class SaveSwaps {
 public:
  // Takes the journal's lock, waiting for another launcher's command, then finishes or undoes
  // the swap that a record names. EarlierSwapUnfinished when that cannot be done now.
  static Result<SaveSwaps, SaveError> begin(const SwapJournal& journal);

  // Replaces the save folder below `installed` (a SAVEDATA folder): `names` copied from `from`,
  // every other entry of the save folder kept. `backup_of_old` is a whole backup of the save it
  // replaces, if one was made. The save folder's path on success. A failure before the change
  // changes nothing; one after it is finished or undone before the reply, which says which.
  Result<std::filesystem::path, SaveError> replace(
      const std::filesystem::path& from, const std::vector<std::string>& names,
      const std::filesystem::path& installed,
      const std::optional<std::filesystem::path>& backup_of_old);

 private:
  SaveSwaps(SwapJournal journal, common::FileLock lock)
      : journal_(std::move(journal)), lock_(std::move(lock)) {}

  SwapJournal journal_;
  common::FileLock lock_;
};

// Any thread. Where a record is, takes the journal's lock and finishes or undoes its swap; for
// the commands that only read the save, launching the game, and start-up. Nothing recorded
// costs one look at the data folder.
Result<Recovery, SaveError> recover_save_swap(const SwapJournal& journal);

// Installs the package's save (below `package`, a folder holding "ULUS10297FFT0000") over the
// installed one, backing that up first into `backups` when given; other files of the save
// folder stay. A package without a complete save changes nothing and makes no backup.
Result<std::filesystem::path, SaveError> install_savedata_files(
    const std::filesystem::path& package, const std::filesystem::path& installed,
    const std::optional<std::filesystem::path>& backups, SaveSwaps& swaps);

// Puts the save files that `backup` holds in place of the installed ones; the ones it lacks
// stay as they were. One that would leave the save incomplete changes nothing. `backup_of_old`
// is the backup the caller made of the current save, if any.
Result<std::filesystem::path, SaveError> restore_savedata_files(
    const std::filesystem::path& backup, const std::filesystem::path& installed, SaveSwaps& swaps,
    const std::optional<std::filesystem::path>& backup_of_old);

}  // namespace qv::ppsspp
