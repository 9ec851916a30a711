/*
 * Checks the text form of the swap record, which is what remains on disk if the program is killed
 * in the middle of replacing a save. Two sample records cover both kinds, a whole folder being
 * swapped and single files being staged. They are written and read back, then their JSON is
 * altered in one respect at a time to see that the reader refuses it with the exact reason. The
 * samples must be valid in every other respect, or a case would be refused for something else than
 * it names.
 */
#include "ppsspp/swap_record.h"

#include <string>

#include <gtest/gtest.h>

namespace qv::ppsspp {
namespace {

namespace fs = std::filesystem;

SwapRecord folder_swap() {
  SwapRecord r;
  r.kind = SwapRecord::Kind::Folder;
  r.phase = SwapRecord::Phase::Swapping;
  // A name that is not UTF-8, a per cent sign and a line feed survive the text.
  r.save = "/home/p/Documents/PPSSPP \xE9t\xE9%41\n/PSP/SAVEDATA/ULUS10297FFT0000";
  r.backup = "/home/p/.local/Quorvale/savedata-backups/savedata-1700000000";
  r.staged = "/home/p/Documents/PPSSPP \xE9t\xE9%41\n/PSP/ULUS10297FFT0000.qv~saving-12-0";
  r.aside = "/home/p/Documents/PPSSPP \xE9t\xE9%41\n/PSP/ULUS10297FFT0000.qv~aside-12-1";
  // The second number is the largest 64-bit value, which would come back changed if it passed
  // through a signed or floating-point number.
  r.staged_id = common::FileId{2049, 18446744073709551615u};
  r.old_id = common::FileId{2049, 77};
  return r;
}

SwapRecord files_swap() {
  SwapRecord r;
  r.kind = SwapRecord::Kind::Files;
  r.phase = SwapRecord::Phase::Staging;
  r.save = "/mnt/stick/PSP/SAVEDATA/ULUS10297FFT0000";
  // The files have no identity yet because the record is still in the staging phase; the reader
  // refuses one here. Each staged name lies in the save folder and begins with the name of the
  // file it will replace.
  r.files = {{"FFTA.sys", r.save / "FFTA.sys.qv~saving-12-2", std::nullopt},
             {"PIC1.PNG", r.save / "PIC1.PNG.qv~saving-12-3", std::nullopt}};
  r.made_save_folder = true;
  return r;
}

TEST(SwapRecord, ReadsBackWhatIsWritten) {
  for (const auto& record : {folder_swap(), files_swap()}) {
    const std::string text = swap_record_to_json(record);
    auto again = swap_record_from_json(text);
    ASSERT_TRUE(again) << again.error() << "\n" << text;
    EXPECT_EQ(*again, record) << text;
  }
}

// A record left by a kill before an update, written when the save folder was never made.
TEST(SwapRecord, ReadsRecordsWithoutTheMadeFolder) {
  SwapRecord record = files_swap();
  std::string text = swap_record_to_json(record);
  // This has to match the writer's layout exactly, indentation included. The leading comma belongs
  // to the piece cut out, so what is left is still valid JSON.
  const std::string made = ",\n  \"madeSaveFolder\": true";
  ASSERT_NE(text.find(made), std::string::npos) << text;
  text.erase(text.find(made), made.size());
  auto read = swap_record_from_json(text);
  ASSERT_TRUE(read) << read.error() << "\n" << text;
  // A missing field reads as false, so the swap is taken as one that did not create the save
  // folder.
  record.made_save_folder = false;
  EXPECT_EQ(*read, record);
}

// A damaged record names nothing to rename or remove: whatever it says, only private names beside
// the save that it names, and only save files, are ever taken from it.
TEST(SwapRecord, DamagedRecordsAreRefused) {
  const std::string folder = swap_record_to_json(folder_swap());
  const std::string files = swap_record_to_json(files_swap());
  // Only the first match is replaced. If `from` is not in the text, the failed check names it, and
  // replace then throws because the position is out of range.
  const auto changed = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  };
  // Some rows need more than a plain edit to reach the check they name. A per cent sign is written
  // as %25, so %G5 is no valid escape and %00 decodes to a NUL. The row without the new folder's
  // identity moves the old array to an unused key to keep the JSON valid. The row with one file
  // twice changes the staged path along with the name, or it would be refused earlier for a staged
  // file beside another file.
  const Case cases[] = {
      {"not JSON", folder.substr(0, folder.size() / 2), "not JSON"},
      {"not an object", "[]", "not an object"},
      {"unknown kind", changed(folder, "\"folder\"", "\"tree\""), "unknown `kind`"},
      {"no phase", changed(folder, "\"phase\"", "\"stage\""), "missing field `phase`"},
      {"relative save", changed(folder, "\"/home/p/Documents", "\"home/p/Documents"),
       "`save` is not an absolute path"},
      {"a bad escape", changed(folder, "%25", "%G5"), "`save` is not an absolute path"},
      {"a NUL in a path", changed(folder, "%25", "%00"), "`save` is not an absolute path"},
      {"staged outside the save's folder",
       changed(folder, "/PSP/ULUS10297FFT0000.qv~saving", "/ULUS10297FFT0000.qv~saving"),
       "the staged and moved-aside folders are not private names of the save"},
      {"staged without the mark", changed(folder, ".qv~saving-12-0", ".saving-12-0"),
       "the staged and moved-aside folders are not private names of the save"},
      {"an identity that is no number", changed(folder, "77", "\"77\""),
       "`oldId` is not a device and an inode"},
      {"swapping without the new folder's identity",
       changed(folder, "\"stagedId\": [", "\"stagedId\": null, \"x\": ["),
       "the folders' identities do not match the phase"},
      {"a file that is no save file", changed(files, "\"PIC1.PNG\"", "\"EBOOT.PBP\""),
       "a file's `name` is not a save file"},
      {"a staged file beside another file",
       changed(files, "PIC1.PNG.qv~saving-12-3", "FFTA.sys.qv~saving-12-3"),
       "a staged file is not a private name beside its save file"},
      {"one file twice",
       changed(changed(files, "\"PIC1.PNG\"", "\"FFTA.sys\""), "PIC1.PNG.qv~saving-12-3",
               "FFTA.sys.qv~saving-12-3"),
       "a save file is named twice"},
      {"staging with an identity", changed(files, "\"id\": null", "\"id\": [1, 2]"),
       "a file's identity does not match the phase"},
      {"a made folder that is no answer",
       changed(files, "\"madeSaveFolder\": true", "\"madeSaveFolder\": \"yes\""),
       "`madeSaveFolder` is not true or false"},
  };
  for (const auto& c : cases) {
    auto read = swap_record_from_json(c.text);
    // Stops the test here if a record was accepted, because a successful result has no error to
    // read on the next line.
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.why) << c.name;
  }
}

}  // namespace
}  // namespace qv::ppsspp
