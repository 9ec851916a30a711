/*
 * Exercises the save data store on real folders: finding a package's SAVEDATA, comparing it with
 * the installed save, installing, backing up, restoring and listing backups. Each test of the
 * store writes small files whose content is their own name and a tag, so reading one file back
 * tells which save it came from. Installs and restores go through the fixture's helpers, which
 * open the swap journal first and hold it for the whole command. Many tests also check what must
 * not have changed: older backups, files that are not part of a save, links, and the folders
 * around the save.
 */
#include "ppsspp/savedata.h"

#include <ctime>

#include <gtest/gtest.h>

#include "ppsspp/save_swap.h"
#include "test_support.h"
#include "testing/leftovers.h"

namespace qv::ppsspp {
namespace {

using namespace testing;

// The depth counts the SAVEDATA folder itself: a/b/c/SAVEDATA is the fourth level and is found,
// a/b/c/d/SAVEDATA is the fifth and is not. A SAVEDATA folder counts only if it holds the game's
// save folder, and one that doesn't is searched like any other folder.
TEST(FindSavedata, DepthAndOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;  // created below the package folder
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"inside a subfolder", {"data/SAVEDATA/ULUS10297FFT0000"}, "data/SAVEDATA"},
      {"any letter case", {"SaveData/ULUS10297FFT0000"}, "SaveData"},
      {"four levels down", {"a/b/c/SAVEDATA/ULUS10297FFT0000"}, "a/b/c/SAVEDATA"},
      {"five levels down is too deep", {"a/b/c/d/SAVEDATA/ULUS10297FFT0000"}, std::nullopt},
      {"a SAVEDATA without the save folder is searched further",
       {"SAVEDATA/other/SAVEDATA/ULUS10297FFT0000"},
       "SAVEDATA/other/SAVEDATA"},
      {"a folder's own entry before a deeper one",
       {"a/x/SAVEDATA/ULUS10297FFT0000", "a/SAVEDATA/ULUS10297FFT0000"},
       "a/SAVEDATA"},
      {"no save data", {"SAVEDATA/ULUS10297FFT0001", "empty"}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The folders are created in the order listed, so the deeper a/x/SAVEDATA exists before
    // a/SAVEDATA and creation order can't explain the expected answer.
    for (const auto& f : c.folders) fs::create_directories(dir / ("pkg/" + f));
    const auto found = find_savedata_dir(dir / "pkg");
    if (c.expected)
      EXPECT_EQ(found, dir / ("pkg/" + *c.expected)) << c.name;
    else
      EXPECT_EQ(found, std::nullopt) << c.name;
  }
}

TEST(FindSavedata, FilesAndMissingFoldersAreNoAnswer) {
  TempDir dir;
  // Both levels have to be folders: here SAVEDATA itself is a file, and in pkg2 the save folder
  // inside it is. A missing package folder gives the same empty answer, not an error.
  write_file(dir / "pkg/SAVEDATA", "not a folder");
  write_file(dir / "pkg2/SAVEDATA/ULUS10297FFT0000", "not a folder");
  EXPECT_EQ(find_savedata_dir(dir / "pkg"), std::nullopt);
  EXPECT_EQ(find_savedata_dir(dir / "pkg2"), std::nullopt);
  EXPECT_EQ(find_savedata_dir(dir / "missing"), std::nullopt);
}

// Writes save files named in `names` into `folder`, each holding its name and `tag`.
void make_save(const fs::path& folder, const std::vector<std::string>& names,
               const std::string& tag) {
  for (const auto& n : names) write_file(folder / n, n + ":" + tag);
}

// The four files of a complete save. A package that lacks one is refused, and error texts name the
// missing ones in this order.
const std::vector<std::string> kAll = {"FFTA.sys", "ICON0.PNG", "PARAM.SFO", "PIC1.PNG"};

// Package, memory stick and backups lie side by side in one temporary tree, and none of them
// exists until a test writes to it. That lets a test prove that no backup was made by checking
// that the backups folder is absent.
class SaveStore : public ::testing::Test {
 protected:
  fs::path package() const { return dir_ / "pkg/SAVEDATA"; }
  fs::path installed() const { return dir_ / "stick/PSP/SAVEDATA"; }
  fs::path backups() const { return dir_ / "Quorvale/savedata-backups"; }
  fs::path save() const { return installed() / "ULUS10297FFT0000"; }
  SwapJournal journal() const { return {dir_ / "Quorvale/savedata-swap.json", backups()}; }

  // The store's commands as the save-data commands run them: the journal held throughout.
  Result<fs::path, SaveError> install(const fs::path& from,
                                      const std::optional<fs::path>& into_backups) {
    // The journal has to be open before any save file is touched, and `swaps` lives until the
    // function returns, so it covers the whole install. If it can't be opened, its error is
    // returned and nothing is installed.
    auto swaps = SaveSwaps::begin(journal());
    if (!swaps) return Err{swaps.error()};
    return install_savedata_files(from, installed(), into_backups, *swaps);
  }
  Result<fs::path, SaveError> install(const fs::path& from) { return install(from, backups()); }
  Result<fs::path, SaveError> restore(const fs::path& from, const fs::path& into) {
    auto swaps = SaveSwaps::begin(journal());
    if (!swaps) return Err{swaps.error()};
    // The last argument says that the caller took no backup of its own. The swap then keeps the
    // save it replaces as a backup, which the linked folder test counts.
    return restore_savedata_files(from, into, *swaps, std::nullopt);
  }

  TempDir dir_;
};

TEST_F(SaveStore, Compare) {
  make_save(package() / "ULUS10297FFT0000", kAll, "pkg");
  EXPECT_EQ(compare_savedata(package(), installed()), SaveDataState::NotInstalled);
  // Three files of four still count as not installed, even though their contents match the
  // package.
  make_save(save(), {"FFTA.sys", "ICON0.PNG", "PARAM.SFO"}, "pkg");
  EXPECT_EQ(compare_savedata(package(), installed()), SaveDataState::NotInstalled);
  make_save(save(), {"PIC1.PNG"}, "pkg");
  EXPECT_EQ(compare_savedata(package(), installed()), SaveDataState::MatchesPackage);
  // The length stays the same ("pkg" becomes "pkh"), so a comparison of sizes alone would miss it.
  // The next case keeps the whole package text as a prefix and adds a space, which a comparison
  // that stops at the package's length would miss.
  write_file(save() / "PARAM.SFO", "PARAM.SFO:pkh");  // one byte differs
  EXPECT_EQ(compare_savedata(package(), installed()), SaveDataState::HasLocalChanges);
  write_file(save() / "PARAM.SFO", "PARAM.SFO:pkg ");  // longer
  EXPECT_EQ(compare_savedata(package(), installed()), SaveDataState::HasLocalChanges);
  make_save(save(), kAll, "pkg");
  // With a complete save installed and no package files to compare it with, the answer is local
  // changes, so the save is not mistaken for the package's.
  EXPECT_EQ(compare_savedata(dir_ / "pkg/empty", installed()), SaveDataState::HasLocalChanges);
  EXPECT_EQ(save_data_state_name(SaveDataState::HasLocalChanges), "hasLocalChanges");
}

// Three installs give two backups. The first finds nothing to keep, the second backs up the
// "played" save and puts v1 back, and the third backs up v1 and installs v2. The later two can
// fall within one second, so their backups must get different names and still list newest first.
TEST_F(SaveStore, InstallTwiceBacksUpTheFirstWithinOneSecond) {
  make_save(package() / "ULUS10297FFT0000", kAll, "v1");
  auto first = install(package());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, save());
  EXPECT_FALSE(fs::exists(backups())) << "nothing to back up the first time";
  EXPECT_EQ(read_file(save() / "FFTA.sys"), "FFTA.sys:v1");

  write_file(save() / "FFTA.sys", "FFTA.sys:played");
  ASSERT_TRUE(install(package()));
  make_save(package() / "ULUS10297FFT0000", kAll, "v2");
  ASSERT_TRUE(install(package()));

  const auto listed = list_backups(backups());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(read_file(listed[0] / "FFTA.sys"), "FFTA.sys:v1");      // the newer backup
  EXPECT_EQ(read_file(listed[1] / "FFTA.sys"), "FFTA.sys:played");  // the older one, intact
  EXPECT_EQ(read_file(save() / "FFTA.sys"), "FFTA.sys:v2");
  const auto entries = save_backup_entries(listed);
  // Equal times are allowed because both backups may carry the same second. The lower bound on the
  // next line rules out 0, the value for a name that can't be read.
  EXPECT_GE(entries[0].taken_at, entries[1].taken_at);
  EXPECT_GT(entries[1].taken_at, 1600000000u);
}

TEST_F(SaveStore, BackupNeverOverwritesOneOfTheSameSecond) {
  // Backups already taken in this second and the next two, whatever the clock says.
  const auto now = static_cast<std::uint64_t>(::time(nullptr));
  // Three seconds are taken in advance because the clock may tick between reading it here and
  // making the backup. Whichever of them the backup falls in, its plain name is in use.
  for (std::uint64_t t = now; t < now + 3; ++t)
    make_save(backups() / ("savedata-" + std::to_string(t)), {"FFTA.sys"}, "earlier");
  make_save(save(), kAll, "current");
  auto backup = backup_savedata(installed(), backups());
  ASSERT_TRUE(backup);
  ASSERT_TRUE(backup->has_value());
  const std::string name = (*backup)->filename().string();
  // The first free suffix is used, so a backup in second 1700000000 would become
  // savedata-1700000000-1.
  EXPECT_TRUE(name.ends_with("-1")) << name;
  EXPECT_EQ(read_file(**backup / "FFTA.sys"), "FFTA.sys:current");
  for (std::uint64_t t = now; t < now + 3; ++t)
    EXPECT_EQ(read_file(backups() / ("savedata-" + std::to_string(t)) / "FFTA.sys"),
              "FFTA.sys:earlier");
  EXPECT_EQ(list_backups(backups()).size(), 4u);
}

// The package is checked before anything is written: the old save keeps its content, and not even
// a backup is made for an install that can't go ahead.
TEST_F(SaveStore, BadPackageChangesNothing) {
  make_save(save(), kAll, "mine");
  make_save(package() / "ULUS10297FFT0000", {"FFTA.sys", "ICON0.PNG", "PARAM.SFO"}, "pkg");
  auto incomplete = install(package());
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().text(),
            "The patch package's save data is incomplete (missing: PIC1.PNG).");

  auto no_folder = install(dir_ / "pkg/elsewhere");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().text(), "Save data folder not found in the patch package: " +
                                          (dir_ / "pkg/elsewhere/ULUS10297FFT0000").string());

  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_EQ(read_file(save() / "FFTA.sys"), "FFTA.sys:mine");
}

TEST_F(SaveStore, BlockedSaveFolderIsAnIoError) {
  make_save(package() / "ULUS10297FFT0000", kAll, "pkg");
  // A plain file holds the name that the save folder needs, so creating the folder fails with the
  // system's own error, which is passed on as text with its number.
  write_file(save(), "a file where the save folder belongs");
  auto failed = install(package());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SaveError::Kind::Io);
  EXPECT_EQ(failed.error().text(), "File exists (os error 17)");
}

TEST_F(SaveStore, PartialBackupIsMadeButNotListed) {
  make_save(save(), {"ICON0.PNG"}, "mine");
  auto backup = backup_savedata(installed(), backups());
  ASSERT_TRUE(backup);
  ASSERT_TRUE(backup->has_value());
  EXPECT_EQ(read_file(**backup / "ICON0.PNG"), "ICON0.PNG:mine");
  // The backup was made from a save without FFTA.sys, and a folder without that file is not listed
  // as a backup.
  EXPECT_TRUE(list_backups(backups()).empty());

  // Having nothing to back up is a success with an empty value, not an error, and the backups
  // folder is not created for it.
  auto nothing = backup_savedata(dir_ / "empty-stick", dir_ / "other-backups");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_FALSE(fs::exists(dir_ / "other-backups"));
}

// A restore lays the backup's files over the installed save and leaves the others alone. The
// result must still be a complete save, so the same one-file backup that works over a full save
// fails on an empty stick, where three files would be missing.
TEST_F(SaveStore, RestoreCopiesWhatTheBackupHolds) {
  make_save(save(), kAll, "mine");
  make_save(dir_ / "only-ffta", {"FFTA.sys"}, "old");
  auto restored = restore(dir_ / "only-ffta", installed());
  ASSERT_TRUE(restored);
  EXPECT_EQ(read_file(save() / "FFTA.sys"), "FFTA.sys:old");
  EXPECT_EQ(read_file(save() / "PIC1.PNG"), "PIC1.PNG:mine");

  auto into_empty = restore(dir_ / "only-ffta", dir_ / "new-stick/PSP/SAVEDATA");
  ASSERT_FALSE(into_empty);
  EXPECT_EQ(into_empty.error().text(),
            "Save data did not copy correctly (missing: ICON0.PNG, PARAM.SFO, PIC1.PNG).");
}

TEST_F(SaveStore, ListingIsAnOrderOfNames) {
  for (const char* name : {"savedata-11", "savedata-12", "savedata-9", "savedata-10",
                           "savedata-abc", "savedata-+5", "savedata-12-1"})
    make_save(backups() / name, {"FFTA.sys"}, "x");
  make_save(backups() / "savedata-13", {"ICON0.PNG"}, "x");  // no FFTA.sys: not a backup
  write_file(backups() / "savedata-14", "a file");
  std::vector<std::string> names;
  std::vector<std::uint64_t> times;
  for (const auto& e : save_backup_entries(list_backups(backups()))) {
    names.push_back(e.path.filename().string());
    times.push_back(e.taken_at);
  }
  // Names are compared as text, in descending order. Letters sort above digits, so "abc" leads;
  // "9" comes before "12" because its first character is greater; "12-1" precedes "12" because it
  // is longer with the same beginning; and "+" sorts below the digits. The times therefore need
  // not descend.
  EXPECT_EQ(names,
            (std::vector<std::string>{"savedata-abc", "savedata-9", "savedata-12-1", "savedata-12",
                                      "savedata-11", "savedata-10", "savedata-+5"}));
  EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 9, 12, 12, 11, 10, 5}));
  EXPECT_TRUE(list_backups(dir_ / "missing").empty());
}

// What the emulator lists in SAVEDATA: every folder whose name begins with the game's id.
std::vector<std::string> listed_by_emulator(const fs::path& savedata) {
  std::vector<std::string> names;
  for (const auto& name : qv::testing::names_in(savedata))
    if (name.starts_with("ULUS10297FFT0000")) names.push_back(name);
  return names;
}

// A save folder linked to a folder elsewhere (a synced one) stays a link; its target receives
// the new save whole, staged beside it, and the old one is backed up. A link that leads nowhere
// fails with a sentence that names it, and nothing changes.
TEST_F(SaveStore, LinkedSaveFolderStaysALink) {
  const fs::path synced = dir_ / "Sync/FFT/ULUS10297FFT0000";
  make_save(synced, kAll, "played");
  // This file is not one of the four, so it shows that a swap carries over whatever else the
  // folder holds.
  write_file(synced / "extra.bin", "the emulator's own");
  fs::create_directories(installed());
  fs::create_symlink(synced, save());
  make_save(package() / "ULUS10297FFT0000", kAll, "pkg");
  // Only FFTA.sys is in this backup, so after the restore round PIC1.PNG must still be the one
  // that the install round wrote.
  make_save(dir_ / "backup", {"FFTA.sys"}, "earlier");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "install" : "restore");
    auto done = round == 0 ? install(package()) : restore(dir_ / "backup", installed());
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(*done, save());
    EXPECT_TRUE(fs::is_symlink(save()));
    EXPECT_EQ(fs::read_symlink(save()), synced);
    EXPECT_EQ(read_file(synced / "FFTA.sys"), round == 0 ? "FFTA.sys:pkg" : "FFTA.sys:earlier");
    EXPECT_EQ(read_file(synced / "PIC1.PNG"), "PIC1.PNG:pkg");
    EXPECT_EQ(read_file(synced / "extra.bin"), "the emulator's own");
    // The staged folder is made beside the link's target, not beside the link, so both parents are
    // checked for leftovers.
    EXPECT_EQ(qv::testing::names_in(synced.parent_path()),
              std::vector<std::string>{"ULUS10297FFT0000"});
    EXPECT_EQ(qv::testing::names_in(installed()), std::vector<std::string>{"ULUS10297FFT0000"});
  }
  // The install backed up the played save; the restore here took no backup of its own, so the
  // save it replaced was kept as one before it went.
  const auto listed = list_backups(backups());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(read_file(listed[0] / "FFTA.sys"), "FFTA.sys:pkg");
  EXPECT_EQ(read_file(listed[1] / "FFTA.sys"), "FFTA.sys:played");

  fs::remove(save());
  fs::create_symlink(dir_ / "Unplugged/ULUS10297FFT0000", save());
  // No backup is asked for, so the failure comes from writing the new save through the dangling
  // link.
  auto dangling = install(package(), std::nullopt);
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().text(),
            "Your save folder " + save().string() + " is a link to " +
                (dir_ / "Unplugged/ULUS10297FFT0000").string() +
                ", and the new save could not be written there, so nothing was changed: No such "
                "file or directory (os error 2)");
  EXPECT_TRUE(fs::is_symlink(save()));
  // The missing parent of the target must not be created: the folder may be on a drive that isn't
  // connected.
  EXPECT_FALSE(fs::exists(dir_ / "Unplugged"));
}

TEST_F(SaveStore, NothingOfOursIsListedBesideTheSave) {
  make_save(save(), kAll, "played");
  make_save(package() / "ULUS10297FFT0000", kAll, "pkg");
  ASSERT_TRUE(install(package()));
  // The install has just backed up the played save, so restoring the newest backup brings "played"
  // back.
  ASSERT_TRUE(restore(list_backups(backups())[0], installed()));
  // The emulator matches by prefix, so a leftover such as ULUS10297FFT0000.qv~aside-12-1 in
  // SAVEDATA would show up as a second save. The next check looks one level up, in PSP, where
  // staged and moved-aside folders are put.
  EXPECT_EQ(listed_by_emulator(installed()), std::vector<std::string>{"ULUS10297FFT0000"});
  EXPECT_EQ(qv::testing::names_in(installed().parent_path()), std::vector<std::string>{"SAVEDATA"});
  EXPECT_EQ(read_file(save() / "FFTA.sys"), "FFTA.sys:played");
}

// The time is a decimal number after the exact, lower-case prefix, with an optional plus sign
// before it and an optional "-number" after it. 18446744073709551615 is the largest value that
// fits in 64 bits; one more overflows and gives 0, as does every name of another shape.
TEST(BackupTakenAt, Names) {
  struct Case {
    std::string name;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"savedata-1700000000", 1700000000},
      {"savedata-1700000000-2", 1700000000},
      {"savedata-+5", 5},
      {"savedata-18446744073709551615", 18446744073709551615u},
      {"savedata-18446744073709551616", 0},
      {"savedata-", 0},
      {"savedata-abc", 0},
      {"savedata-5-x", 0},
      {"savedata-5-", 0},
      {"savedata--5", 0},
      {"savedata-+", 0},
      {"savedata- 5", 0},
      {"Savedata-5", 0},
      {"savedata-5\xFF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(backup_taken_at(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace qv::ppsspp
