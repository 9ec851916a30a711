/*
 * Tables of inputs and expected results pin down how version texts are labelled, read and
 * compared, and which installer addresses are accepted. Malformed versions never count as errors:
 * a piece that can't be read becomes 0, and the comparison cases follow from that. Each case runs
 * on its own, with no state shared between the tests.
 */
#include "feed/versions.h"

#include <gtest/gtest.h>

namespace qv::feed {
namespace {

// The label is the version, a space and the channel with its first character in upper case. An
// empty channel drops the space too, while an empty version keeps it, giving " X".
TEST(VersionsTest, PatchLabelCapitalisesTheChannel) {
  struct Case {
    std::string version, channel, label;
  };
  const Case cases[] = {
      {"1.4", "", "1.4"},
      {"1.4", "beta", "1.4 Beta"},
      {"1.4", "BETA", "1.4 BETA"},
      {"1.4", "rc2", "1.4 Rc2"},
      {"1.4", " beta", "1.4  beta"},  // nothing is trimmed
      {"1.4", "2nd", "1.4 2nd"},      // a digit stays
      {"1.4",
       "\xC3\x9F"
       "eta",
       "1.4 SSeta"},                                          // ß has a two-letter upper case
      {"1.4", "\xC3\xA9t\xC3\xA9", "1.4 \xC3\x89t\xC3\xA9"},  // only the first letter changes
      {"1.4", "\xC7\x86x", "1.4 \xC7\x84x"},                  // dž: upper case, not title case
      {"", "x", " X"},
  };
  for (const auto& c : cases) {
    PatchEntry p;
    p.version = c.version;
    p.channel = c.channel;
    EXPECT_EQ(patch_label(p), c.label) << c.channel;
  }
}

TEST(VersionsTest, ParseVersionReadsEveryPiece) {
  using V = std::vector<std::uint64_t>;
  // Each piece between dots gives its leading digits, or 0 if it has none: "2rc1" gives 2, " 2"
  // gives 0. Only small leading v's are dropped, so "V1" gives 0. The last case holds the largest
  // 64-bit number and the one after it, which becomes 0.
  const std::pair<std::string, V> cases[] = {
      {"v1.2.3", V{1, 2, 3}},
      {" \t1.2.3\xE2\x80\x83", V{1, 2, 3}},  // trimmed by White_Space, an em space included
      {"vv1.2", V{1, 2}},
      {"V1.2", V{0, 2}},
      {"1.2rc1", V{1, 2}},
      {"", V{0}},
      {"1..3", V{1, 0, 3}},
      {"1.", V{1, 0}},
      {"007.3-beta", V{7, 3}},
      {"1. 2", V{1, 0}},
      {"18446744073709551615.18446744073709551616", V{18446744073709551615ULL, 0}},
  };
  for (const auto& [text, numbers] : cases) EXPECT_EQ(parse_version(text), numbers) << text;
}

TEST(VersionsTest, IsNewerComparesNumberByNumber) {
  struct Case {
    std::string a, b;
    bool newer;
  };
  // Missing numbers count as 0, so "1.2" and "1.2.0" are equal and neither is newer. The twenty
  // nines don't fit in 64 bits and read as 0, which makes them older than "1".
  const Case cases[] = {
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"0.13.2", "0.13.1", true},
      {"v0.14", "0.13.9", true},
      {"0.13.1-beta", "0.13.1", false},
      {"0.13.1", "0.13.1", false},
      {"1.2.0.1", "1.2", true},
      {"99999999999999999999", "1", false},
      {"2", "99999999999999999999", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(VersionsTest, UrlLooksValidAndUsableInstallers) {
  struct Case {
    std::string url;
    bool looks_valid;
  };
  const Case cases[] = {
      {"https://x.example/setup.exe", true},
      {"http://x.example/setup.exe", true},
      {"  https://x.example/setup.exe\n", true},
      {"https://...", false},
      {"https://...example.com/a", false},
      {"https://a.b/c://...", false},
      {"https:///x.example", false},
      {"https://localhost/setup", false},
      {"https://localhost/setup.exe", true},  // the dot may lie in the path
      {"HTTPS://x.example/", false},
      {"ftp://x.example/", false},
      {"x.example/setup.exe", false},
      {"https://host://x.example", false},  // a dot after a second "://" does not count
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_looks_valid(InstallerEntry{"1", c.url, std::nullopt}), c.looks_valid) << c.url;
  }

  EXPECT_TRUE(installer_usable({"1", " https://x.example/s.exe", std::nullopt}));
  // An empty third value counts as none: https passes without one, plain http needs one with text
  // in it. The last case shows that it can't make up for an address that doesn't look valid.
  EXPECT_TRUE(installer_usable({"1", "https://x.example/s.exe", ""}));
  EXPECT_FALSE(installer_usable({"1", "http://x.example/s.exe", std::nullopt}));
  EXPECT_FALSE(installer_usable({"1", "http://x.example/s.exe", ""}));
  EXPECT_TRUE(installer_usable({"1", "http://x.example/s.exe", "abc"}));
  EXPECT_FALSE(installer_usable({"1", "https://nodot/", "abc"}));
}

}  // namespace
}  // namespace qv::feed
