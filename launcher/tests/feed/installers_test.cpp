// The pure rules of the two installer downloads: where the emulator installer's link is taken
// from on its download page, and the name a launcher installer is stored under.
#include <gtest/gtest.h>

#include "feed/emulator_installer.h"
#include "feed/self_update.h"

namespace qv::launcher::feed {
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

}  // namespace
}  // namespace qv::launcher::feed
