/*
 * Tests the running of console programs and the reading of their printouts. The first tests start
 * real shells through run_hidden and check which text comes back, or that none does. The next feed
 * ready-made printouts to the parsers, or let FakeTools answer for tasklist and reg and look at
 * the commands that were issued. The last ones check how lines are split at white space and how a
 * detached program is started. A POSIX shell is needed, and /proc for the time-limit test.
 */
#include "ppsspp/console.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "ppsspp/emulator_control.h"
#include "ppsspp/text.h"
#include "test_support.h"

namespace qv::ppsspp {
namespace {

using namespace testing;

// The word after the script becomes the shell's $0, so the first entry of `extra` is $1 and "$@"
// holds exactly `extra`.
std::optional<std::string> sh(const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_hidden("sh", args);
}

TEST(RunHidden, CollectsStandardOutputOnly) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> expected;
  };
  // In the UTF-8 case, byte 0xFF can start no sequence and 0xC3 needs a continuation byte, which
  // "(" is not; each of the two becomes U+FFFD (EF BF BD) while "(" itself stays. A program that
  // fails without output gives an empty text, which is not the same as the nullopt of no answer.
  const Case cases[] = {
      // Far more than a pipe holds on standard error first: reading only standard output
      // would leave the child blocked forever.
      {"much on standard error", "head -c 2000000 /dev/zero >&2; echo done", "done\n"},
      {"much on standard output", "head -c 3000000 /dev/zero | tr '\\0' 'x'; echo",
       std::string(3000000, 'x') + "\n"},
      {"exit code ignored", "echo partial; exit 3", "partial\n"},
      {"failure without output is an empty text", "exit 1", ""},
      {"invalid UTF-8 replaced, ASCII kept", "printf 'a\\377b\\303(c'",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD(c"},
      {"standard input is the null device", "read x; echo \"[$x]\"", "[]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sh(c.script), c.expected) << c.name;
}

// A program that does not finish within the limit is no answer, like one that cannot start;
// it is ended with every process of its group, so nothing it started lingers holding the pipe.
TEST(RunHidden, ProgramThatOutlivesTheLimitIsEndedAndGivesNoAnswer) {
  TempDir dir;
  // Each script gets this path as $1 and appends one process id: its own where it turns into the
  // sleep, since exec keeps the id, or that of its background child.
  const std::string pids = (dir / "pids").string();
  // Long enough for a loaded machine to start the shell and record the process ids.
  const std::chrono::milliseconds limit(1000);
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"hangs", "echo $$ >> \"$1\"; echo partial; exec sleep 20"},
      {"leaves a child holding its output", "sleep 20 & echo $! >> \"$1\"; echo partial"},
      {"closes its output and runs on", "echo $$ >> \"$1\"; exec >&- 2>&-; exec sleep 20"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args{"-c", c.script, "sh", pids};
    // The first two scripts print "partial" well before the limit; that text has to be dropped,
    // not returned as if it were the whole output.
    EXPECT_EQ(run_hidden("sh", args, limit), std::nullopt) << c.name;
  }
  // The counterpart: a program that pauses but ends within its limit has all its output returned,
  // from before and after the pause.
  EXPECT_EQ(run_hidden("sh", std::vector<std::string>{"-c", "echo early; sleep 0.2; echo in time"},
                       std::chrono::seconds(30)),
            "early\nin time\n");

  std::istringstream listed(read_file(pids));
  int count = 0;
  for (std::string pid; std::getline(listed, pid); ++count) {
    // Ended: gone, or a zombie that nobody has reaped yet.
    std::string stat;
    // Up to 100 waits of 10 ms, about a second for each process, because one that was just killed
    // may take a moment to go. In /proc/PID/stat the state letter follows the program name in
    // parentheses, so ") Z " marks a zombie; an empty text counts as gone.
    for (int i = 0; i < 100; ++i) {
      stat = read_file("/proc/" + pid + "/stat");
      if (stat.empty() || stat.find(") Z ") != std::string::npos) break;
      ::usleep(10000);
    }
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
  }
  // One id for each case. With fewer, a script was ended before it wrote its id, and the loop
  // above checked nothing for it.
  EXPECT_EQ(count, 3);
}

TEST(RunHidden, PassesEachArgumentAsOne) {
  // printf repeats its format for each argument, so each one ends in "|". The blanks in the first
  // do not split it, and the empty second one shows as two bars in a row.
  EXPECT_EQ(sh("printf '%s|' \"$@\"", {"IMAGENAME eq PPSSPPWindows.exe", "", "/NH"}),
            "IMAGENAME eq PPSSPPWindows.exe||/NH|");
}

TEST(RunHidden, ProgramThatCannotStartGivesNoAnswer) {
  EXPECT_EQ(run_hidden("qv-no-such-program-here", std::vector<std::string>{}), std::nullopt);
  TempDir dir;
  ScopedEnv env;
  write_file(dir / "reg", "#!/bin/sh\necho hi\n");  // not executable
  // PATH now holds only this folder, so the one "reg" that can be found is the file without
  // execute permission.
  env.set("PATH", dir.path().string());
  EXPECT_EQ(run_hidden("reg", std::vector<std::string>{"query"}), std::nullopt);
}

TEST(RegValue, PicksTheValueOutOfThePrintout) {
  const std::string header =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
      "\\Uninstall\\PPSSPP_is1";
  struct Case {
    const char* name;
    std::string output;
    std::string value_name;
    std::optional<std::string> expected;
  };
  // Only the REG_SZ and REG_EXPAND_SZ lines here give a value. The icon index ",0" and the
  // variable %ProgramFiles% come back as printed, so whoever wants a path from the value has to
  // deal with both.
  const Case cases[] = {
      {"path with a blank and icon index, name asked in lower case",
       crlf({"", header,
             "    DisplayIcon    REG_SZ    C:\\Program Files\\PPSSPP\\PPSSPPWindows64.exe,0", ""}),
       "displayicon", "C:\\Program Files\\PPSSPP\\PPSSPPWindows64.exe,0"},
      {"expandable value kept as printed",
       crlf({header, "    InstallLocation    REG_EXPAND_SZ    %ProgramFiles%\\PPSSPP\\"}),
       "InstallLocation", "%ProgramFiles%\\PPSSPP\\"},
      {"empty data passed over, a later line gives it",
       crlf({header, "    DisplayIcon    REG_SZ    ", "    DisplayIcon    REG_SZ    x.exe"}),
       "DisplayIcon", "x.exe"},
      {"a number has no text type", crlf({header, "    EstimatedSize    REG_DWORD    0x9c4"}),
       "EstimatedSize", std::nullopt},
      {"a list of texts has no text type", crlf({header, "    Names    REG_MULTI_SZ    a\\0b"}),
       "Names", std::nullopt},
      {"another value's line is not taken", crlf({header, "    DisplayName    REG_SZ    PPSSPP"}),
       "DisplayIcon", std::nullopt},
      {"error text",
       "ERROR: The system was unable to find the specified registry key or value.\r\n",
       "DisplayIcon", std::nullopt},
      {"no output", "", "DisplayIcon", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reg_value_from_output(c.output, c.value_name), c.expected) << c.name;
}

TEST(Tasklist, ProcessIdsOfMatchingLines) {
  // The second program line differs from the name asked for only in case and still counts. The
  // line that has the name but no process id is passed over, as is the INFO message.
  const std::string out = crlf({
      "",
      "PPSSPPWindows64.exe           4312 Console                    1    215,332 K",
      "ppsspPWINDOWS64.EXE           77 Console                    1    21 K",
      "PPSSPPWindows64.exe",
      "INFO: No tasks are running which match the specified criteria.",
      "Other.exe                     9 Console                    1    1 K",
  });
  EXPECT_EQ(pids_from_tasklist(out, "PPSSPPWindows64.exe"),
            (std::vector<std::string>{"4312", "77"}));
  EXPECT_TRUE(
      pids_from_tasklist("INFO: No tasks are running which match the specified criteria.\r\n",
                         "PPSSPPWindows.exe")
          .empty());
}

TEST(Tasklist, BothExecutablesAskedSixtyFourBitFirst) {
  TempDir dir;
  ScopedEnv env;
  FakeTools tools(dir.path(), env);
  // The replies are set up in the reverse of the expected order, so the order of the result has to
  // come from the order in which ppsspp_pids asks.
  tools.reply("tasklist", {"/FI", "IMAGENAME eq PPSSPPWindows.exe", "/NH"},
              crlf({"", "PPSSPPWindows.exe              200 Console    1    1,000 K"}));
  tools.reply("tasklist", {"/FI", "IMAGENAME eq PPSSPPWindows64.exe", "/NH"},
              crlf({"", "PPSSPPWindows64.exe            300 Console    1    1,000 K",
                    "PPSSPPWindows64.exe            301 Console    1    1,000 K"}));
  // Ids of one executable keep their printed order, 300 before 301, and those of the 32-bit
  // program follow.
  EXPECT_EQ(ppsspp_pids(), (std::vector<std::string>{"300", "301", "200"}));
  const auto calls = tools.calls();
  ASSERT_EQ(calls.size(), 2u);
  // A recorded call begins with the program's name, so index 2 is the filter that follows "/FI".
  EXPECT_EQ(calls[0][2], "IMAGENAME eq PPSSPPWindows64.exe");
}

TEST(RegQuery, RunsRegWithTheKeyAndValueName) {
  TempDir dir;
  ScopedEnv env;
  FakeTools tools(dir.path(), env);
  tools.reply("reg", {"query", "HKCU\\Software\\X", "/v", "DisplayIcon"},
              crlf({"", "HKEY_CURRENT_USER\\Software\\X", "    DisplayIcon    REG_SZ    a.exe"}));
  EXPECT_EQ(reg_query_value("HKCU\\Software\\X", "DisplayIcon"), "a.exe");
  // No reply was set up for this key, and a query without a usable answer gives no value.
  EXPECT_EQ(reg_query_value("HKCU\\Software\\Y", "DisplayIcon"), std::nullopt);
}

TEST(Text, LinesAndWords) {
  // The empty line between two feeds is kept, and the final carriage return stays because no feed
  // follows it.
  EXPECT_EQ(split_lines("a\r\nb\n\nc\r"), (std::vector<std::string_view>{"a", "b", "", "c\r"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_words("  TCP \t 1.2.3.4:5  "),
            (std::vector<std::string_view>{"TCP", "1.2.3.4:5"}));
}

// U8_APPEND_UNSAFE checks nothing: `cp` must be a valid code point and no surrogate. The buffer
// has room for the longest UTF-8 sequence, but the text in it is not null-terminated, hence the
// explicit length.
std::string utf8_of(UChar32 cp) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, cp);
  return std::string(bytes, static_cast<size_t>(length));
}

// Every code point with the Unicode White_Space property, as ICU knows it.
std::vector<UChar32> white_space_code_points() {
  std::vector<UChar32> found;
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no UTF-8 form, so they must not reach utf8_of.
    if (!U_IS_SURROGATE(cp) && u_isUWhiteSpace(cp)) found.push_back(cp);
  }
  return found;
}

std::string code_point_name(UChar32 cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

// The console programs' column gaps may be any white space a code page maps to Unicode: the
// ideographic space of an East Asian console, a no-break space, an em space...
TEST(ConsoleOutput, WordsApartByEveryUnicodeWhiteSpace) {
  const auto spaces = white_space_code_points();
  // With an empty or shortened list the loop below would pass while testing little or nothing.
  ASSERT_GE(spaces.size(), 25u);
  const std::vector<std::string> pids{"4312"};
  for (UChar32 cp : spaces) {
    if (cp == '\n') continue;  // ends the line before its words are split
    const std::string gap = utf8_of(cp);
    // The gap after the program name is doubled to check that a run of white space parts two words
    // only once.
    const std::string tasklist = "PPSSPPWindows64.exe" + gap + gap + "4312" + gap + "Console" +
                                 gap + "1" + gap + "215,332 K\r\n";
    EXPECT_EQ(pids_from_tasklist(tasklist, "PPSSPPWindows64.exe"), pids) << code_point_name(cp);
    // The gap at the start of the line must not give an empty first word, which would shift the
    // columns that follow.
    const std::string netstat = gap + "TCP" + gap + "192.168.1.5:50123" + gap +
                                "203.0.113.9:27312" + gap + "ESTABLISHED" + gap + "4312\r\n";
    EXPECT_TRUE(in_netplay_session(netstat, pids)) << code_point_name(cp);
  }
  // Characters that look blank but are no white space stay inside their word.
  for (UChar32 cp : {0x200B, 0x180E, 0x2060, 0xFEFF}) {
    ASSERT_FALSE(u_isUWhiteSpace(cp));
    const std::string word = "PPSSPPWindows64.exe" + utf8_of(cp) + "4312";
    // `word` has to be a named variable: the views returned for it are compared with a view of it,
    // and the whole name, invisible character and id must come back as one word.
    EXPECT_EQ(split_words(word + " Console"), (std::vector<std::string_view>{word, "Console"}))
        << code_point_name(cp);
  }
}

TEST(StartDetached, StartsWithoutWaitingAndReaps) {
  TempDir dir;
  const fs::path script = dir / "emu.sh";
  // The script writes its argument count and then each argument on a line of its own. Had "a
  // b.iso" been split at the blank, the count would be 2 instead of 1.
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(start_detached(script, std::vector<std::string>{"a b.iso"}));
  // The program runs on its own after the start, so its file is polled up to 200 times at 10 ms,
  // about two seconds in all.
  for (int i = 0; i < 200 && read_file(dir / "args").empty(); ++i) ::usleep(10000);
  EXPECT_EQ(read_file(dir / "args"), "1\na b.iso\n");

  // A program that does not exist is reported to the caller with its error code, although the
  // start does not wait for the program to end.
  auto missing = start_detached(dir / "missing.exe", std::vector<std::string>{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace qv::ppsspp
