/*
 * Checks the reading, merging and rewriting of the emulator's settings file. The merge is tested
 * as text in and text out, with most expected texts built from the netplay_settings() table.
 * apply_netplay_settings does the same to a file, with the nickname cleaned, and ini_get and
 * missing_netplay_settings then read the result back. The last tests use real settings files and
 * failures, where either the fifteen settings change and nothing else, or the file stays as it
 * was.
 */
#include "ppsspp/ini.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "test_support.h"

namespace qv::ppsspp {
namespace {

using namespace testing;

const fs::path kFixtures = fs::path(QV_TESTS_DIR) / "fixtures";
const std::string kBom = "\xEF\xBB\xBF";

// The fourteen lines as the merge writes them, in table order.
std::vector<std::string> netplay_lines() {
  std::vector<std::string> out;
  for (const auto& row : netplay_settings())
    out.push_back(std::string(row.key) + " = " + std::string(row.value));
  return out;
}

// Each entry gets its own line feed, so an empty string in the list stands for a blank line.
std::string lf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// `a` is a copy that is extended and returned, so `rows` can be passed again and again without
// changing.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(NetplaySettings, AdhocServerIsTheBuildTimeHost) {
  // The count is asserted first because the next lines read row 2, which a shorter table might not
  // have.
  ASSERT_EQ(netplay_settings().size(), 14u);
  EXPECT_EQ(netplay_settings()[2].key, "proAdhocServer");
  EXPECT_EQ(netplay_settings()[2].value, build_config::kAdhocServer);
}

TEST(IniGet, FirstMatchingLineOfTheSection) {
  TempDir dir;
  const fs::path ini = dir / "ppsspp.ini";
  // EnableWlan stands twice in its section, and the first line wins: "True", with the blanks
  // around it cut. NickName stands in two sections, and each must give its own value. The
  // byte-order mark must not hide the [General] header behind it.
  write_file(ini, kBom +
                      "[General]\r\nNickName = wrong section\r\n[network]\r\n"
                      "  ENABLEWLAN=  True \r\nEnableWlan = False\r\nEmpty =\r\n"
                      "[SystemParam]\r\nNickName = Ramza Beoulve\r\n");
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  };
  // A key without a value gives an empty text, while a key that its section lacks gives nullopt,
  // even if another section has it.
  const Case cases[] = {
      {"Network", "EnableWlan", "True"},
      {"NETWORK", "enablewlan", "True"},
      {"Network", "Empty", ""},
      {"SystemParam", "NickName", "Ramza Beoulve"},
      {"Network", "NickName", std::nullopt},
      {"General", "NickName", "wrong section"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini_get(ini, c.section, c.key), c.expected) << c.key;
}

TEST(IniGet, UnreadableFilesHaveNoValues) {
  TempDir dir;
  // Byte E9 opens a three-byte sequence in UTF-8, which "za" does not continue. One such byte
  // makes the whole file unreadable, not just its line.
  write_file(dir / "latin1.ini", "[SystemParam]\nNickName = Ram\xE9za\n");
  EXPECT_EQ(ini_get(dir / "latin1.ini", "SystemParam", "NickName"), std::nullopt);
  EXPECT_EQ(ini_get(dir / "missing.ini", "SystemParam", "NickName"), std::nullopt);
  // A folder in place of the file is treated like a file that is missing.
  EXPECT_EQ(ini_get(dir.path(), "SystemParam", "NickName"), std::nullopt);
  // With no file to read, all fourteen settings count as missing.
  EXPECT_EQ(missing_netplay_settings(dir / "missing.ini").size(), 14u);
}

TEST(MissingNetplaySettings, ValuesComparedByteForByte) {
  TempDir dir;
  const fs::path ini = dir / "ppsspp.ini";
  write_file(ini, lf(concat({"[Network]"}, netplay_lines())));
  EXPECT_TRUE(missing_netplay_settings(ini).empty());
  // The two extra lines come before the right ones, and the first line of a key decides. "true" is
  // not "True", so EnableWlan is reported although a correct line follows; the blank after 12000
  // is cut before comparing, so PortOffset passes.
  write_file(
      ini, lf(concat({"[Network]", "EnableWlan = true", "PortOffset = 12000 "}, netplay_lines())));
  EXPECT_EQ(missing_netplay_settings(ini), std::vector<std::string>{"EnableWlan"});
}

TEST(SanitizeNickname, Cases) {
  // Each letter takes two bytes, 80 in all. The limit is 32 characters, not bytes, so the expected
  // text keeps 64 bytes and no letter is cut in half.
  const std::string forty_letters = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  struct Case {
    std::string in;
    std::string expected;
  };
  // Brackets, equals signs and line breaks go wherever they stand, and blanks at the ends are
  // trimmed; if nothing is left, the name is "Player". Trimming comes before the cut: 31 letters
  // and " bcd" are 35 characters, and the 32nd, which is kept, is the blank.
  const Case cases[] = {
      {"Ramza", "Ramza"},
      {"  Delita\r\n", "Delita"},
      {"a=b[c]d\re\nf", "abcdef"},
      {"[]=\r\n", "Player"},
      {"   \t ", "Player"},
      {"", "Player"},
      {forty_letters, forty_letters.substr(0, 64)},
      // The cut may leave a blank at the end; it stays.
      {std::string(31, 'a') + " bcd", std::string(31, 'a') + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_nickname(c.in), c.expected) << c.in;
}

TEST(MergeNetplaySettings, LayoutCases) {
  // rows[0] is the EnableWlan line, so `rows.begin() + 1` onwards is the other thirteen. Cases
  // where that key is already in the text, or has to be added last, are put together from these
  // two parts.
  const auto rows = netplay_lines();
  struct Case {
    const char* name;
    std::string in;
    std::string expected;
  };
  // A key found in its section is rewritten where it stands, whole line included, so "; old" goes
  // too. Missing keys are added in table order at the section's end; with EnableWlan only above
  // the first header, it is added after the thirteen that are there. A missing section goes to the
  // end of the file behind one blank line, except in an empty file, which starts with the header
  // at once.
  const Case cases[] = {
      {"empty file", "",
       lf(concat(concat({"[Network]"}, rows), {"", "[SystemParam]", "NickName = Ramza"}))},
      {"line rewritten in the table's case, header kept", "[network]\nenablewlan=false ; old\n",
       lf(concat(concat({"[network]", "EnableWlan = True"},
                        std::vector<std::string>(rows.begin() + 1, rows.end())),
                 {"", "[SystemParam]", "NickName = Ramza"}))},
      {"missing lines go above the blank lines that end the section",
       "[Network]\nEnableWlan = False\n\n\n[SystemParam]\nPSPModel = 1\n",
       lf(concat(concat({"[Network]"}, rows),
                 {"", "", "[SystemParam]", "PSPModel = 1", "NickName = Ramza"}))},
      {"a key twice in its section is rewritten twice",
       lf(concat({"[Network]", "PortOffset = 1"}, concat(rows, {"PortOffset = 2"}))) +
           "[SystemParam]\nNickName = Old\n",
       lf(concat(concat({"[Network]", "PortOffset = 12000"}, concat(rows, {"PortOffset = 12000"})),
                 {"[SystemParam]", "NickName = Ramza"}))},
      {"a key above the first header is not the section's",
       lf(concat({"EnableWlan = False", "[Network]"},
                 std::vector<std::string>(rows.begin() + 1, rows.end()))) +
           "[SystemParam]\nNickName = x\n",
       lf(concat(concat({"EnableWlan = False", "[Network]"},
                        concat(std::vector<std::string>(rows.begin() + 1, rows.end()), {rows[0]})),
                 {"[SystemParam]", "NickName = Ramza"}))},
      {"blanks inside the brackets name another section",
       "[ Network ]\nEnableWlan = False\n[SystemParam]\nNickName = x\n",
       lf(concat(concat({"[ Network ]", "EnableWlan = False", "[SystemParam]", "NickName = Ramza",
                         "", "[Network]"},
                        rows),
                 {}))},
      {"byte-order mark before the first header",
       kBom + lf(concat({"[Network]"}, rows)) + "[SystemParam]\nNickName = x\n",
       kBom + lf(concat({"[Network]"}, rows)) + "[SystemParam]\nNickName = Ramza\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_netplay_settings(c.in, "Ramza"), c.expected) << c.name;
}

TEST(MergeNetplaySettings, LineEndingsKept) {
  // The last line has no line ending. It must get one before anything is added below it, and that
  // one, like those of the added lines, must be CRLF as in the rest of the text.
  const std::string crlf_in = "[General]\r\nA = 1\r\n[Network]\r\nEnableWlan = False";
  const std::string out = merge_netplay_settings(crlf_in, "Ramza");
  EXPECT_TRUE(out.starts_with("[General]\r\nA = 1\r\n[Network]\r\nEnableWlan = True\r\n"));
  EXPECT_TRUE(out.ends_with("\r\n[SystemParam]\r\nNickName = Ramza\r\n"));
  EXPECT_EQ(out.find("\n"), out.find("\r\n") + 1);
  size_t lone = 0;
  // Counts line feeds without a carriage return before them; a single one would mean the file now
  // mixes two styles.
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) ++lone;
  EXPECT_EQ(lone, 0u);

  // The same with plain feeds: the unfinished last line is closed, then the lacking section
  // follows after a blank line.
  EXPECT_TRUE(merge_netplay_settings("[SystemParam]\nNickName = a", "b")
                  .starts_with("[SystemParam]\nNickName = b\n\n[Network]\n"));
}

// The lines of a settings file that are not one of the fifteen merged settings.
std::vector<std::string> untouched_lines(const std::string& text) {
  std::vector<std::string> out;
  std::vector<std::string> keys = {"NickName"};
  for (const auto& row : netplay_settings()) keys.emplace_back(row.key);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Without " = " in the line, find gives npos and the whole line becomes the key. Headers,
    // blank lines and comments are therefore kept in the result and take part in the comparison.
    const std::string key = line.substr(0, line.find(" = "));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) out.push_back(line);
  }
  return out;
}

TEST(ApplyNetplaySettings, RealSettingsFiles) {
  for (const char* name : {"real_2014_yaya5508190_ppsspp.ini", "real_2022_Sejoslaw_ppsspp.ini",
                           "real_2022_Sejoslaw_ULUS10481_ppsspp.ini"}) {
    TempDir dir;
    const fs::path ini = dir / "ppsspp.ini";
    const std::string original = read_file(kFixtures / name);
    // Stops here if a fixture could not be read, before its text is used to judge the merge.
    ASSERT_FALSE(original.empty()) << name;
    write_file(ini, original);

    // The name has a blank in front, brackets inside and a line feed at its end; written as it is,
    // the feed would break the line in two.
    ASSERT_TRUE(apply_netplay_settings(ini, " Ramza [Heretic]\n")) << name;
    const std::string merged = read_file(ini);
    EXPECT_TRUE(missing_netplay_settings(ini).empty()) << name;
    EXPECT_EQ(ini_get(ini, "SystemParam", "NickName"), "Ramza Heretic") << name;
    // The length of the first line with its feed. Comparing that much covers the byte-order mark,
    // the first header and the line ending at once.
    const size_t first_line = original.find('\n') + 1;
    EXPECT_TRUE(merged.starts_with(kBom)) << name;
    EXPECT_EQ(merged.substr(0, first_line), original.substr(0, first_line)) << name;
    // Both lists keep the file's order, so equal ones mean that no other line was changed, lost,
    // moved or added, blank lines included.
    EXPECT_EQ(untouched_lines(merged), untouched_lines(original)) << name;
    // Only the lock file may remain beside the settings; a temporary file left behind would show
    // up here.
    EXPECT_EQ(qv::testing::names_in(dir.path()),
              (std::vector<std::string>{"ppsspp.ini", "ppsspp.ini.qv-lock"}))
        << name;

    // A second merge changes nothing.
    ASSERT_TRUE(apply_netplay_settings(ini, "Ramza Heretic"));
    EXPECT_EQ(read_file(ini), merged) << name;
  }
}

TEST(ApplyNetplaySettings, OldFileGainsTheMissingLinesInItsNetworkSection) {
  TempDir dir;
  const fs::path ini = dir / "ppsspp.ini";
  write_file(ini, read_file(kFixtures / "real_2014_yaya5508190_ppsspp.ini"));
  ASSERT_TRUE(apply_netplay_settings(ini, "Agrias"));
  const std::string merged = read_file(ini);
  // The section is expected as one block from its header to the next one, so lines in another
  // order, or with something between them, would not match.
  std::string block = "[Network]\n";
  for (const auto& line : netplay_lines()) block += line + "\n";
  block += "[SystemParam]\n";
  EXPECT_NE(merged.find(block), std::string::npos);
}

TEST(ApplyNetplaySettings, FailuresLeaveTheFileAsItWas) {
  TempDir dir;
  const fs::path ini = dir / "ppsspp.ini";

  // The merge works on a file that exists: a missing one is an error, and none is created in its
  // place.
  auto missing = apply_netplay_settings(ini, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(ini));

  // Text that is not valid UTF-8 is refused with EILSEQ before anything is written, so its bytes
  // stay as they are.
  const std::string latin1 = "[SystemParam]\nNickName = Ram\xE9za\n";
  write_file(ini, latin1);
  auto not_utf8 = apply_netplay_settings(ini, "x");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().code, EILSEQ);
  EXPECT_EQ(read_file(ini), latin1);

  // The temporary file cannot be written whole.
  write_file(ini, "[Network]\n");
  {
    // 64 bytes are enough for the old content, which has 10, but not for the fourteen added lines,
    // so writing fails with EFBIG.
    qv::testing::FileSizeLimit limit(64);  // less than the merged file
    auto too_large = apply_netplay_settings(ini, "x");
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().code, EFBIG);
  }
  // The old text is still whole after the failed write, and of the files made on the way only the
  // lock file is left.
  EXPECT_EQ(read_file(ini), "[Network]\n");
  EXPECT_EQ(qv::testing::names_in(dir.path()),
            (std::vector<std::string>{"ppsspp.ini", "ppsspp.ini.qv-lock"}));
}

}  // namespace
}  // namespace qv::ppsspp
