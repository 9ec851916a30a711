/*
 * Checks how the memory stick folder is chosen and which paths follow from it. The fixture builds
 * a profile folder and an emulator folder in a temporary tree and points the environment at them,
 * and each test adds the files that should decide the answer. Together they pin an order of
 * precedence: a usable line of installed.txt, then a Documents folder that already holds a
 * ppsspp.ini, then the first existing Documents folder, then a path below the working folder. The
 * source is checked beside the root, so a right path found for the wrong reason still fails.
 */
#include "ppsspp/memstick.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qv::ppsspp {
namespace {

using namespace testing;

TEST(MemstickPathsAt, JoinsTheFixedNames) {
  const auto p = memstick_paths_at("/m/stick");
  EXPECT_EQ(p.root, fs::path("/m/stick"));
  EXPECT_EQ(p.system, fs::path("/m/stick/PSP/SYSTEM"));
  EXPECT_EQ(p.ini, fs::path("/m/stick/PSP/SYSTEM/ppsspp.ini"));
  EXPECT_EQ(p.savedata, fs::path("/m/stick/PSP/SAVEDATA"));
}

// A profile folder with two possible Documents folders (the OneDrive one first) and an
// emulator folder for "installed.txt".
class FindMemstick : public ::testing::Test {
 protected:
  FindMemstick() {
    // A value inherited from the machine running the tests could bring in a Documents folder
    // outside the temporary tree.
    for (const char* var : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) env_.unset(var);
    env_.set("USERPROFILE", (dir_ / "home").string());
    fs::create_directories(dir_ / "emu");
  }

  std::optional<fs::path> exe() const { return dir_ / "emu/PPSSPPWindows64.exe"; }
  void installed_txt(const std::string& bytes) { write_file(dir_ / "emu/installed.txt", bytes); }
  fs::path folder(const std::string& relative) {
    fs::create_directories(dir_ / relative);
    return dir_ / relative;
  }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(FindMemstick, InstalledTxtAsTheEmulatorWritesIt) {
  const fs::path stick = folder("my stick");
  installed_txt("\xEF\xBB\xBF" + stick.string());  // byte-order mark, no line ending
  const auto found = find_memstick(exe());
  EXPECT_EQ(found.root, stick);
  EXPECT_EQ(found.source, MemstickSource::InstalledTxt);
}

TEST_F(FindMemstick, InstalledTxtFirstPassingLineTrimmed) {
  const fs::path stick = folder("stick");
  // The blank line, the relative path and the missing folder must each be skipped before the
  // fourth line is taken, with its spaces and carriage return cut off.
  installed_txt("   \r\nrelative\\folder\r\n" + (dir_ / "missing").string() + "\r\n  " +
                stick.string() + "  \r\n");
  const auto found = find_memstick(exe());
  EXPECT_EQ(found.root, stick);
  EXPECT_EQ(found.source, MemstickSource::InstalledTxt);
}

TEST_F(FindMemstick, InstalledTxtPassedOver) {
  folder("home/Documents");
  const fs::path fallback = dir_ / "home/Documents/PPSSPP";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Filling the table also creates "stick", so in the last case the folder is there and only the
  // invalid bytes on the line before it can rule the file out.
  const Case cases[] = {
      {"relative path only", folder("rel").filename().string()},
      {"folder that does not exist", (dir_ / "nowhere").string()},
      {"not UTF-8 though a line is good", "\xFF\xFE\n" + folder("stick").string() + "\n"},
  };
  for (const auto& c : cases) {
    installed_txt(c.bytes);
    const auto found = find_memstick(exe());
    EXPECT_EQ(found.root, fallback) << c.name;
    EXPECT_EQ(found.source, MemstickSource::Default) << c.name;
  }
  // Without an emulator the file is never read.
  installed_txt(folder("stick").string());
  EXPECT_EQ(find_memstick(std::nullopt).root, fallback);
}

TEST_F(FindMemstick, DocumentsFolders) {
  // Candidates: home/OneDrive/Documents, then home/Documents.
  folder("home/OneDrive/Documents");
  // The ini sits in the second candidate, which shows that an existing ini outranks the order of
  // the folders.
  write_file(dir_ / "home/Documents/PPSSPP/PSP/SYSTEM/ppsspp.ini", "[General]\n");
  auto found = find_memstick(std::nullopt);
  EXPECT_EQ(found.root, dir_ / "home/Documents/PPSSPP");
  EXPECT_EQ(found.source, MemstickSource::ExistingIni);

  // Both Documents folders remain, so the order decides now, even though the winning one has no
  // PPSSPP folder yet.
  fs::remove_all(dir_ / "home/Documents/PPSSPP");
  found = find_memstick(std::nullopt);
  EXPECT_EQ(found.root, dir_ / "home/OneDrive/Documents/PPSSPP");
  EXPECT_EQ(found.source, MemstickSource::Default);
}

TEST_F(FindMemstick, LastResortBelowTheWorkingFolder) {
  env_.unset("USERPROFILE");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(folder("cwd"));  // holds no Documents folder
  const auto found = find_memstick(std::nullopt);
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before the temporary tree goes away.
  fs::current_path(old_cwd);
  EXPECT_EQ(found.root, fs::path("./Documents/PPSSPP"));
  EXPECT_EQ(found.source, MemstickSource::Default);
}

}  // namespace
}  // namespace qv::ppsspp
