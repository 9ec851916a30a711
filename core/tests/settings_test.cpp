/*
 * Exercises saving, loading and updating the launcher's state record through a real file in a
 * temporary LOCALAPPDATA. Tests either save a record and inspect the bytes and folder listing, or
 * plant bytes with store() and see what load_state() makes of them. A file that can't be read as a
 * record gives the default one, so tests that must tell damage from defaults look at the bytes
 * themselves. The last part covers concurrent updates, declined updates and the field numbers.
 */
#include "core/settings.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/paths.h"
#include "testing/test_support.h"

namespace qv::core {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home / "Quorvale" / "state.json"; }
  void store(const std::string& bytes) { testing::write_file(file(), bytes); }

  testing::TempDir home;
  // Declared after `home`, whose path it needs; while it lives, file() and the code under test
  // mean the same place.
  testing::ScopedEnv local{"LOCALAPPDATA", home.path().string()};
};

TEST_F(SettingsTest, WritesThePrettyFileExactly) {
  LauncherState s;
  s.nickname = "Ramza \"Beoulve\"\n\x01\t\xC3\xA9";
  s.sounds_enabled = false;
  s.chat_filter = true;
  ASSERT_TRUE(save_state(s));
  EXPECT_EQ(testing::read_file(file()),
            "{\n"
            "  \"cleanIso\": null,\n"
            "  \"patchedIso\": null,\n"
            "  \"packageDir\": null,\n"
            "  \"patchVersion\": null,\n"
            "  \"nickname\": \"Ramza \\\"Beoulve\\\"\\n\\u0001\\t\xC3\xA9\",\n"
            "  \"lobbyAddress\": null,\n"
            "  \"limitRepeatChallenges\": null,\n"
            "  \"soundsEnabled\": false,\n"
            "  \"musicEnabled\": null,\n"
            "  \"ppssppExe\": null,\n"
            "  \"saveResetFor\": null,\n"
            "  \"lobbyMusicEnabled\": null,\n"
            "  \"chatFilter\": true\n"
            "}");
  // The lock file stays after a save; any other name here would be a leftover of the write.
  EXPECT_EQ(testing::names_in(home / "Quorvale"),
            (std::vector<std::string>{"state.json", "state.json.lock"}));
  EXPECT_EQ(load_state(), s);
}

TEST_F(SettingsTest, EmptyTextStaysAValue) {
  LauncherState s;
  // Empty text and null are different values: reading "" back as unset would lose the player's
  // choice.
  s.nickname = "";
  ASSERT_TRUE(save_state(s));
  EXPECT_EQ(load_state().nickname, std::optional<std::string>(""));
}

TEST_F(SettingsTest, UnreadableFilesGiveTheDefaultRecord) {
  const std::string good = R"({"nickname":"a","soundsEnabled":true})";
  // Each entry must be refused as a whole. The wrong-type case has a valid nickname, yet "a" must
  // not survive into the result; the array has 14 items where the record has 13 fields.
  const std::pair<std::string_view, std::string> bad[] = {
      {"wrong type", R"({"nickname":"a","soundsEnabled":"true"})"},
      {"duplicate key", R"({"nickname":"a","nickname":"b"})"},
      {"byte-order mark", "\xEF\xBB\xBF" + good},
      {"trailing text", good + " x"},
      {"second value", good + "{}"},
      {"array of 14", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]"},
      {"not a record", "\"a\""},
      {"truncated", R"({"nickname":"a")"},
      {"invalid UTF-8", "{\"nickname\":\"\xFF\"}"},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : bad) {
    store(bytes);
    EXPECT_EQ(load_state(), LauncherState{}) << what;
  }
  std::filesystem::remove(file());
  EXPECT_EQ(load_state(), LauncherState{}) << "missing";
  // The earlier remove() frees the name, so a folder can now take the place of the file.
  std::filesystem::create_directories(file());
  EXPECT_EQ(load_state(), LauncherState{}) << "a folder";
}

TEST_F(SettingsTest, ReadsTolerantForms) {
  // Keys are matched by exact case, so "CleanIso" is an unknown key, skipped like "other", and not
  // a duplicate of "cleanIso". Whitespace after the record is allowed, unlike other trailing text.
  store(R"({"CleanIso":"x","cleanIso":null,"other":{"deep":[1,2]},"nickname":"a"})"
        "\n  \r\t");
  LauncherState expected;
  expected.nickname = "a";
  EXPECT_EQ(load_state(), expected);

  // An array fills the fields by position, in the order they are written: "l" is sixth and becomes
  // the lobby address, "r" is eleventh and becomes save_reset_for. A null leaves its field unset.
  store(R"(["c","p","d","v","n","l",true,false,null,"e","r",true,false])");
  auto s = load_state();
  EXPECT_EQ(s.clean_iso, "c");
  EXPECT_EQ(s.lobby_address, "l");
  EXPECT_EQ(s.limit_repeat_challenges, true);
  EXPECT_EQ(s.sounds_enabled, false);
  EXPECT_FALSE(s.music_enabled);
  EXPECT_EQ(s.save_reset_for, "r");
  EXPECT_EQ(s.chat_filter, false);
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  LauncherState first;
  first.nickname = "first";
  ASSERT_TRUE(save_state(first));
  const std::string before = testing::read_file(file());
  {
    // Confined to this block, so the limit covers the save alone and is gone before the old file
    // is compared.
    testing::FileSizeLimit limit(64);  // far less than a record
    auto saved = save_state(LauncherState{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "File too large (os error 27)");
  }
  EXPECT_EQ(testing::read_file(file()), before);
  EXPECT_EQ(testing::names_in(home / "Quorvale"),
            (std::vector<std::string>{"state.json", "state.json.lock"}));
}

TEST_F(SettingsTest, FailedRenameKeepsNothingBehind) {
  // A folder holds the record's name, whoever runs the test.
  std::filesystem::create_directories(file() / "x");
  // A file can't be renamed over a folder, so the save fails at its last step, when the new
  // content has already been written under another name. The listing below shows that this file is
  // removed again.
  auto saved = save_state(LauncherState{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "Is a directory (os error 21)");
  EXPECT_EQ(testing::names_in(home / "Quorvale"),
            (std::vector<std::string>{"state.json", "state.json.lock"}));
}

TEST_F(SettingsTest, ConcurrentWritersLeaveAValidFileAndLoseNoChange) {
  constexpr int kThreads = 8, kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          // Reading and writing the counter must be one step across threads. If two writers both
          // read 41, both would store 42 and one increment would be lost.
          auto r = update_state([&](LauncherState& s) {
            const int n = s.save_reset_for ? std::stoi(*s.save_reset_for) : 0;
            s.save_reset_for = std::to_string(n + 1);
            return true;
          });
          ASSERT_TRUE(r && *r);
        } else {
          // Whole-record writers keep the counter as they read it, like the page does.
          ASSERT_TRUE(update_state([&](LauncherState& s) {
            s.nickname = "writer " + std::to_string(t);
            return true;
          }));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  auto text = testing::read_file(file());
  // Parsed directly because load_state() would hide a damaged file behind the default record.
  ASSERT_TRUE(launcher_state_from_json_text(text)) << text;
  // Only even-numbered threads count: 8 / 2 = 4 threads of 25 rounds give "100". A lower number
  // means an update was overwritten.
  EXPECT_EQ(load_state().save_reset_for, std::to_string(kThreads / 2 * kRounds));
  EXPECT_EQ(testing::names_in(home / "Quorvale"),
            (std::vector<std::string>{"state.json", "state.json.lock"}));
}

TEST_F(SettingsTest, UpdateThatDeclinesWritesNothing) {
  auto r = update_state([](LauncherState&) { return false; });
  ASSERT_TRUE(r);
  // The result has two layers: the call succeeded, and the value false says nothing was saved. Not
  // even the data folder may be created for it.
  EXPECT_FALSE(*r);
  EXPECT_FALSE(std::filesystem::exists(home / "Quorvale"));
}

TEST(SettingsFields, KeysMapToTheirNumbers) {
  // Numbers start at 1 and follow the written order, so the last of the 13 fields is 13. Unknown
  // names, including a different case, give no number.
  EXPECT_EQ(launcher_state_field("cleanIso"), 1);
  EXPECT_EQ(launcher_state_field("chatFilter"), 13);
  EXPECT_FALSE(launcher_state_field("CleanIso"));
  EXPECT_FALSE(launcher_state_field(""));
}

}  // namespace
}  // namespace qv::core
