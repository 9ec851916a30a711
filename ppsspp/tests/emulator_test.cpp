/*
 * Checks where find_ppsspp looks for the emulator and in which order. The sources are the file
 * chosen in the launcher, the program folders named by environment variables, the uninstall
 * entries read through reg, and last a running process found through tasklist and powershell. Each
 * test fills the sources it needs on an otherwise empty machine, and several read the recorded
 * calls to see that an early hit keeps later programs from being started.
 */
#include "ppsspp/emulator.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "test_support.h"

namespace qv::ppsspp {
namespace {

using namespace testing;

TEST(IsPpssppExe, JudgesTheLastComponentOnly) {
  struct Case {
    const char* path;
    bool expected;
  };
  // A folder called "ppsspp" does not help a file with another name. A trailing slash leaves the
  // last component empty, so even a fitting name before it fails.
  const Case cases[] = {
      {"/games/PPSSPP/PPSSPPWindows64.exe", true},
      {"ppsspp.exe", true},
      {"/x/PPSSPPQt.EXE", true},
      {"/x/ppsspp/emulator.exe", false},
      {"/x/PPSSPPWindows64.lnk", false},
      {"/x/PPSSPPWindows64.exe/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ppsspp_exe(c.path), c.expected) << c.path;
}

constexpr const char* kUninstall64 =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// On 64-bit Windows, 32-bit installers have their machine-wide entries redirected to this key, so
// the emulator's entry may be in either place.
constexpr const char* kUninstall32 =
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kUninstallUser =
    "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A machine with no emulator: empty program folders, fake console programs that know nothing,
// and a data folder of its own.
class FindPpsspp : public ::testing::Test {
 protected:
  FindPpsspp() : tools_(dir_ / "tools", env_) {
    // The machine that runs the tests may define these itself; left set, they could lead the
    // search to a real emulator.
    for (const char* var : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) env_.unset(var);
    // This is also one of the program folders searched: an emulator in local/PPSSPP is found
    // through it.
    env_.set("LOCALAPPDATA", (dir_ / "local").string());
  }

  fs::path make_file(const std::string& relative) {
    const fs::path p = dir_ / relative;
    write_file(p, "MZ");
    return p;
  }

  // The ASSERT leaves only this helper: when saving fails, the failure is reported but the calling
  // test goes on.
  void choose(const fs::path& exe) {
    core::LauncherState state;
    state.ppsspp_exe = exe.string();
    state.nickname = "Ramza";
    ASSERT_TRUE(core::save_state(state));
  }

  // Sets the answer to one query, for this key and value name together, in the layout that reg
  // prints.
  void reg_value(const std::string& key, const std::string& name, const std::string& data) {
    tools_.reply("reg", {"query", key, "/v", name},
                 crlf({"", key, "    " + name + "    REG_SZ    " + data, ""}));
  }

  TempDir dir_;
  ScopedEnv env_;
  FakeTools tools_;
};

TEST_F(FindPpsspp, ChosenFileComesFirstWhateverItsName) {
  // A second emulator in a program folder shows that the choice wins, not just that it is the only
  // file there.
  make_file("pf/PPSSPP/PPSSPPWindows64.exe");
  env_.set("ProgramFiles", (dir_ / "pf").string());
  const fs::path chosen = make_file("elsewhere/emulator.bin");
  choose(chosen);
  EXPECT_EQ(find_ppsspp(), chosen);
  EXPECT_TRUE(tools_.calls().empty());
}

TEST_F(FindPpsspp, DeletedChoiceFallsBackToProgramFoldersAndStaysStored) {
  const fs::path exe = make_file("pf/PPSSPP/PPSSPPWindows64.exe");
  env_.set("ProgramFiles", (dir_ / "pf").string());
  choose(dir_ / "gone/PPSSPPWindows64.exe");
  EXPECT_EQ(find_ppsspp(), exe);
  // The search must not replace the stored choice with what it found instead.
  EXPECT_EQ(core::load_state().ppsspp_exe, (dir_ / "gone/PPSSPPWindows64.exe").string());
}

TEST_F(FindPpsspp, ProgramFoldersInOrderSixtyFourBitFirst) {
  // This folder holds both programs, so the 64-bit one has to win inside it, and the folder itself
  // has to win over the two that follow.
  make_file("w6432/PPSSPP/PPSSPPWindows.exe");
  make_file("w6432/PPSSPP/PPSSPPWindows64.exe");
  make_file("x86/PPSSPP/PPSSPPWindows64.exe");
  make_file("local/PPSSPP/PPSSPPWindows64.exe");
  env_.set("ProgramFiles", (dir_ / "pf").string());  // no emulator there
  env_.set("ProgramW6432", (dir_ / "w6432").string());
  env_.set("ProgramFiles(x86)", (dir_ / "x86").string());
  EXPECT_EQ(find_ppsspp(), dir_ / "w6432/PPSSPP/PPSSPPWindows64.exe");

  // Without these two variables, and with nothing under ProgramFiles, only the local folder is
  // left to give a result.
  env_.unset("ProgramW6432");
  env_.unset("ProgramFiles(x86)");
  EXPECT_EQ(find_ppsspp(), dir_ / "local/PPSSPP/PPSSPPWindows64.exe");
  EXPECT_TRUE(tools_.calls().empty());
}

TEST_F(FindPpsspp, InstallerEntryDisplayIconWithQuotesAndIconIndex) {
  const fs::path exe = make_file("Program Files/PPSSPP/PPSSPPWindows64.exe");
  // The path comes in quotes with ",0" behind them; both must go before a file of that name can be
  // found. The value is set on the second root, so the first one is asked in vain.
  reg_value(std::string(kUninstall32) + "\\PPSSPP_is1", "DisplayIcon",
            "\"" + exe.string() + "\",0");
  EXPECT_EQ(find_ppsspp(), exe);
  // The first root's entry is asked for both values before the second root.
  const auto calls = tools_.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{"reg", "query", std::string(kUninstall64) + "\\PPSSPP_is1",
                                      "/v", "DisplayIcon"}));
  EXPECT_EQ(calls[1][4], "InstallLocation");
  EXPECT_EQ(calls[2][2], std::string(kUninstall32) + "\\PPSSPP_is1");
}

TEST_F(FindPpsspp, NegativeIconIndexFailsAndInstallLocationDecides) {
  const fs::path exe = make_file("emu/PPSSPPWindows.exe");
  const std::string key = std::string(kUninstallUser) + "\\PPSSPP_is1";
  // ",-1" is not taken off as an icon index, so no such file exists and InstallLocation is used
  // next. That one names a folder, in quotes and with two backslashes at its end, which must go
  // before the program's name is added.
  reg_value(key, "DisplayIcon", (dir_ / "emu/PPSSPPWindows.exe").string() + ",-1");
  reg_value(key, "InstallLocation", "\"" + (dir_ / "emu").string() + "\\\\\"");
  EXPECT_EQ(find_ppsspp(), exe);
}

TEST_F(FindPpsspp, DisplayIconNamingAnyExistingFileIsTaken) {
  const fs::path icon = make_file("emu/ppsspp.ico");
  make_file("emu/PPSSPPWindows64.exe");
  // An emulator lies right beside the icon, yet the icon is returned: for this value it is enough
  // that the file exists, whatever its name.
  reg_value(std::string(kUninstall64) + "\\PPSSPP_is1", "DisplayIcon", icon.string());
  EXPECT_EQ(find_ppsspp(), icon);
}

TEST_F(FindPpsspp, OtherUninstallEntriesByTheirLastComponent) {
  const fs::path exe = make_file("emu/PPSSPPWindows64.exe");
  const std::string root =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows"
      "\\CurrentVersion\\Uninstall";
  // Of the three subkeys only "my-ppsspp" has the word in its last component. The listing prints
  // the root's long name, HKEY_LOCAL_MACHINE, and the query for the subkey's values uses that name
  // as printed.
  tools_.reply(
      "reg", {"query", kUninstall32},
      crlf({"", root + "\\7-Zip", root + "\\PPSSPP Tools\\Helper", root + "\\my-ppsspp", ""}));
  reg_value(root + "\\my-ppsspp", "InstallLocation", (dir_ / "emu").string());
  EXPECT_EQ(find_ppsspp(), exe);
  for (const auto& call : tools_.calls())
    EXPECT_NE(call[2], root + "\\PPSSPP Tools\\Helper") << "earlier components do not count";
}

TEST_F(FindPpsspp, RunningEmulatorThroughPowershell) {
  const fs::path exe = make_file("portable/PPSSPPWindows64.exe");
  // This process is what allows powershell to be asked; without one it is never started, as the
  // next test shows.
  tools_.reply("tasklist", {"/FI", "IMAGENAME eq PPSSPPWindows64.exe", "/NH"},
               crlf({"", "PPSSPPWindows64.exe   5120 Console   1   200,000 K"}));
  // The reply begins with an empty line, which must not be taken for the path.
  tools_.reply("powershell",
               {"-NoProfile", "-NonInteractive", "-Command",
                "(Get-Process -Name PPSSPPWindows64,PPSSPPWindows -ErrorAction SilentlyContinue "
                "| Select-Object -First 1 -ExpandProperty Path)"},
               "\r\n" + exe.string() + "\r\n");
  EXPECT_EQ(find_ppsspp(), exe);
}

TEST_F(FindPpsspp, NothingAnywhereNeverStartsPowershell) {
  EXPECT_EQ(find_ppsspp(), std::nullopt);
  // Nine reg calls: for each of the three roots, the two values of the installer's entry and one
  // listing of the subkeys. Then comes one tasklist call for each executable name.
  const std::vector<std::string> expected = {"reg", "reg", "reg", "reg",      "reg",     "reg",
                                             "reg", "reg", "reg", "tasklist", "tasklist"};
  EXPECT_EQ(tools_.programs_called(), expected);
}

}  // namespace
}  // namespace qv::ppsspp
