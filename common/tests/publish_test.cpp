#include "common/publish.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "testing/leftovers.h"
#include "testing/test_support.h"

namespace qv::common {
namespace {

namespace fs = std::filesystem;

// The test's own helpers, found before file_io's functions of the same names.
using qv::testing::names_in;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

// Only what is marked ours, of the writer's kind, and whose lock nobody holds goes: never a file
// of the player's that happens to look alike, nor what a second process still writes.
TEST(PublishTest, OnlyAbandonedPrivateNamesOfOneKindAreRemoved) {
  using qv::testing::Beside;
  TempDir dir;
  const std::vector<qv::testing::NameBeside> cases = {
      {"ppsspp.ini.qv~tmp-2023-3", false, Beside::Abandoned},
      {"ppsspp.ini.qv~aside-2023-0", true, Beside::PlayersFile},  // moved aside: another kind
      {"ppsspp.ini.qv~tmp-" + std::to_string(::getpid()) + "-9", false, Beside::Abandoned},
      {"ppsspp.ini.qv~tmp-2023-4", false, Beside::StillWritten},
      {"ppsspp.ini.qv~tmp-2023-5", true, Beside::StillWritten},
      {"ppsspp.ini.qv~tmp-2023-6", false, Beside::JustLeft},
      {"ppsspp.ini.qv~part-2023-1", false, Beside::PlayersFile},  // another kind
      {"ppsspp.ini.old-2023-1", false, Beside::PlayersFile},
      {"ppsspp.ini.old-2023-2", true, Beside::PlayersFile},
      {"ppsspp.ini.tmp-2023-1", false, Beside::PlayersFile},
      {"ppsspp.ini.qv-tmp-2023-1", false, Beside::PlayersFile},
      {"ppsspp.ini.bak-2024-1", false, Beside::PlayersFile},
      {"ppsspp.ini.qv~tmp-2023", false, Beside::PlayersFile},
      {"ppsspp.ini.qv~tmp-x-1", false, Beside::PlayersFile},
      {"ppsspp.ini.qv~tmp--1", false, Beside::PlayersFile},
      {"ppsspp.iniqv~tmp-2023-1", false, Beside::PlayersFile},
      {"other.ini.qv~tmp-2023-1", false, Beside::PlayersFile},
      {"PPSSPP.INI.qv~tmp-2023-1", false, Beside::PlayersFile},
  };
  auto held = qv::testing::lay_down(dir.path(), cases);
  // A link under a private name is never followed nor removed: what it leads to is not ours.
  write_file(dir / "elsewhere" / "FFTA.sys", "the player's");
  fs::create_symlink(dir / "elsewhere", dir / "ppsspp.ini.qv~tmp-2023-7");
  ASSERT_TRUE(replace_file(dir / "ppsspp.ini", "[Network]\n", "tmp"));
  qv::testing::expect_swept(dir.path(), cases);
  EXPECT_TRUE(fs::is_symlink(dir / "ppsspp.ini.qv~tmp-2023-7"));
  EXPECT_EQ(read_file(dir / "elsewhere" / "FFTA.sys"), "the player's");
  EXPECT_EQ(read_file(dir / "ppsspp.ini"), "[Network]\n");

  // Once the second process is gone (and a while has passed), its leftovers go too.
  held.clear();
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"ppsspp.ini.qv~tmp-2023-4", "ppsspp.ini.qv~tmp-2023-5"})
    fs::last_write_time(dir / name, long_ago);
  ASSERT_TRUE(replace_file(dir / "ppsspp.ini", "[Network]\n", "tmp"));
  EXPECT_FALSE(fs::exists(dir / "ppsspp.ini.qv~tmp-2023-4"));
  EXPECT_FALSE(fs::exists(dir / "ppsspp.ini.qv~tmp-2023-5"));
}

// A private name is locked by its writer from the start: a sweeper that runs meanwhile, in
// another process, finds the lock taken.
TEST(PublishTest, StagedNamesAreLockedWhileTheyLive) {
  TempDir dir;
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    std::optional<Staged> staged;
    if (folder) {
      staged.emplace(*Staged::new_folder(dir / "v1.2", "unpacking"));
    } else {
      auto made = Staged::new_file(dir / "state.json", "tmp");
      ASSERT_TRUE(made);
      ASSERT_TRUE(made->second.close());  // the writer is done writing; the lock stays
      staged.emplace(std::move(made->first));
    }
    EXPECT_THROW(qv::testing::HeldLock{staged->path()}, std::runtime_error);
    const fs::path path = staged->path();
    staged.reset();
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(PublishTest, PrivateNames) {
  const std::pair<std::string, bool> cases[] = {
      {"savedata.qv~backup-12-0", true},    {"savedata.qv~a-b-12-0", true},
      {"savedata.qv~backup-0-0", true},     {"savedata.backup-12-0", false},
      {"savedata.qv~backup-12", false},     {"savedata.qv~backup-x-0", false},
      {"savedata-12.qv~backup-1-0", false}, {"savedata-1700000000", false},
      {"savedata.qv~-1-0", false},          {"savedata.qv-backup-1-0", false},
  };
  for (const auto& [name, private_name] : cases)
    EXPECT_EQ(is_private_sibling(name, "savedata"), private_name) << name;
  const fs::path sibling = private_sibling("/a/savedata", "backup");
  EXPECT_EQ(sibling.parent_path(), "/a");
  EXPECT_TRUE(is_private_sibling(sibling.filename().native(), "savedata")) << sibling;
}

// `publish_where_free` takes only a free name and keeps what it staged for the next try;
// `publish_over` takes the name whatever is there, and nothing private stays behind either way.
TEST(PublishTest, PublishWhereFreeAndOver) {
  TempDir dir;
  write_file(dir / "taken" / "FFTA.sys", "earlier");
  {
    auto staged = Staged::new_folder(dir / "backup", "backup");
    ASSERT_TRUE(staged);
    write_file(staged->path() / "FFTA.sys", "new");
    auto taken = staged->publish_where_free(dir / "taken");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), "File exists (os error 17)");
    EXPECT_EQ(read_file(dir / "taken" / "FFTA.sys"), "earlier");
    ASSERT_TRUE(staged->publish_where_free(dir / "free"));
    EXPECT_EQ(read_file(dir / "free" / "FFTA.sys"), "new");

    auto next = Staged::new_folder(dir / "taken", "saving");
    ASSERT_TRUE(next);
    write_file(next->path() / "PIC1.PNG", "next");
    ASSERT_TRUE(next->publish_over(dir / "taken"));
    EXPECT_EQ(names_in(dir / "taken"), std::vector<std::string>{"PIC1.PNG"});

    auto file = Staged::new_file(dir / "setup.exe", "part", 0755);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->second.close());
    EXPECT_EQ(::access(file->first.path().c_str(), X_OK), 0);
    ASSERT_TRUE(file->first.publish_where_free(dir / "setup.exe"));
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"free", "setup.exe", "taken"}));
}

// Flushing a tree opens neither a pipe (which would wait for a writer) nor a link's target.
TEST(PublishTest, FlushTreeSkipsPipesAndLinks) {
  TempDir dir;
  write_file(dir / "tree" / "a" / "file", "x");
  ASSERT_EQ(::mkfifo((dir / "tree" / "pipe").c_str(), 0644), 0);
  fs::create_symlink("/nonexistent", dir / "tree" / "a" / "dangling");
  EXPECT_TRUE(flush_tree(dir / "tree"));
  EXPECT_TRUE(flush_tree(dir / "tree" / "a" / "file"));
  auto missing = flush_tree(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv::common
