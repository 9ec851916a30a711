// The rules of the two installer downloads: where the emulator installer's link is taken
// from on its download page, the name a launcher installer is stored under, and how a
// downloaded installer is started.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "feed/emulator_installer.h"
#include "feed/installer_files.h"
#include "feed/self_update.h"
#include "testing/test_support.h"

namespace qv::feed {
namespace {

constexpr const char* kPage = "https://www.ppsspp.org/download/";

TEST(InstallersTest, InstallerLinkOnTheDownloadPage) {
  struct Case {
    std::string page;
    std::string link_or_failure;
  };
  const std::string bad = "The Quorvale's release information couldn't be read: ";
  const Case cases[] = {
      {R"(<a href="https://www.ppsspp.org/files/1_17/PPSSPPSetup.exe">Windows</a>)",
       "https://www.ppsspp.org/files/1_17/PPSSPPSetup.exe"},
      // Only the first name counts, and the nearest "https://" before it.
      {R"(<a href="https://www.ppsspp.org/a/PPSSPPSetup.exe">1</a>
          <a href="https://www.ppsspp.org/b/PPSSPPSetup.exe">2</a>)",
       "https://www.ppsspp.org/a/PPSSPPSetup.exe"},
      {R"(https://www.ppsspp.org/x https://WWW.PPSSPP.ORG:443/y/PPSSPPSetup.exe)",
       "https://WWW.PPSSPP.ORG:443/y/PPSSPPSetup.exe"},
      {"<a href=\"/files/PPSSPPSetup.exe\">relative</a>", bad + "malformed installer link"},
      {"<p>no installer today</p>", bad + "no Windows installer link on www.ppsspp.org"},
      {"<a href=\"https://www.ppsspp.org/files/ppssppsetup.exe\">",
       bad + "no Windows installer link on www.ppsspp.org"},
      // The nearest "https://" belongs to another address: the span is no link to the site.
      {R"(<a href="https://www.ppsspp.org/news">News</a> <a href="/f/PPSSPPSetup.exe">)",
       bad + "malformed installer link"},
      // Another host, another port or plain http: refused.
      {"https://evil.example/PPSSPPSetup.exe", bad + "malformed installer link"},
      {"https://www.ppsspp.org.evil.example/PPSSPPSetup.exe", bad + "malformed installer link"},
      {"https://www.ppsspp.org:8443/PPSSPPSetup.exe", bad + "malformed installer link"},
      {"http://www.ppsspp.org/PPSSPPSetup.exe", bad + "malformed installer link"},
      {"https://user@evil.example/www.ppsspp.org/PPSSPPSetup.exe",
       bad + "malformed installer link"},
  };
  for (const auto& c : cases) {
    auto link = find_installer_link(c.page, kPage);
    EXPECT_EQ(link ? *link : link.error().text(), c.link_or_failure) << c.page;
  }
}

TEST(InstallersTest, LauncherInstallerFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://dl.example/releases/setup_0.14.exe", "setup_0.14.exe"},
      {"https://dl.example/setup.exe?v=2", "QuorvaleNetplay_setup.exe"},
      {"https://dl.example/SETUP.EXE", "QuorvaleNetplay_setup.exe"},
      {"https://dl.example/x", "QuorvaleNetplay_setup.exe"},
      {"https://dl.example/", "QuorvaleNetplay_setup.exe"},
      {"https://dl.example/a\\..\\b:c.exe", "a-..-b-c.exe"},
      {"https://dl.example/%2e%2e.exe", "%2e%2e.exe"},
      {"https://dl.example/.exe", ".exe"},
      {"https://dl.example/setup.exe ", "QuorvaleNetplay_setup.exe"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(installer_file_name(url), name) << url;
}

// Only what the system itself can run is started, and never through a shell: a file in a
// format it has no loader for fails with the system's reason.
TEST(InstallersTest, StartsOnlyWhatTheSystemCanRun) {
  testing::TempDir dir;
  const std::string leave_mark = "\ntouch \"$(dirname \"$0\")/ran-as-shell-script\"\n";
  struct Case {
    const char* name;
    std::string body;
    int error;  // 0: started
  };
  const Case cases[] = {
      {"script.exe", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\n", 0},
      {"windows.exe", "MZ\x90" + leave_mark, ENOEXEC},
      {"text.exe", "echo plain text" + leave_mark, ENOEXEC},
      {"empty.exe", "", ENOEXEC},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = dir / c.name;
    ASSERT_TRUE(write_program(path, c.body));
    auto started = start_program(path, std::vector<std::string>{"/P", "/R"});
    EXPECT_EQ(started ? 0 : started.error().code, c.error) << c.name;
  }
  // A loaded machine may take seconds to start the script. The shell makes the file before
  // it writes the line, so it is read until the line is whole.
  std::string started;
  for (int i = 0; i < 1000 && started.find('\n') == std::string::npos; ++i) {
    ::usleep(10000);
    if (std::filesystem::exists(dir / "started")) started = testing::read_file(dir / "started");
  }
  EXPECT_EQ(started, "/P /R\n");
  ::usleep(200000);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran-as-shell-script"));
}

}  // namespace
}  // namespace qv::feed
