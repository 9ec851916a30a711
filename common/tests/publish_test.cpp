#include "common/publish.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "testing/test_support.h"

namespace qv::common {
namespace {

namespace fs = std::filesystem;

// The test's own helpers, found before file_io's functions of the same names.
using qv::testing::names_in;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

// Only what a run of the same kind left behind goes, once its process has ended and nothing
// touched it for a while: never a file of the player's that happens to look alike.
TEST(PublishTest, LeftoversOfEndedRunsOfOneKindAreRemoved) {
  TempDir dir;
  const std::string dead = std::to_string(qv::testing::ended_process_id());
  const std::string alive = std::to_string(::getpid());
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const struct {
    std::string name;
    bool old;
    bool stays;
  } cases[] = {
      {"ppsspp.ini.qv-tmp-" + dead + "-3", true, false},
      {"ppsspp.ini.old-" + dead + "-0", true, false},  // a folder moved aside
      {"ppsspp.ini.qv-tmp-" + dead + "-4", false, true},
      {"ppsspp.ini.qv-tmp-" + alive + "-9", true, true},
      {"ppsspp.ini.qv-tmp-1-9", true, true},          // a process that lives
      {"ppsspp.ini.bak-" + dead + "-1", true, true},  // another kind: maybe the player's
      {"other.ini.qv-tmp-" + dead + "-1", true, true},
      {"ppsspp.ini.qv-tmp-" + dead, true, true},
      {"ppsspp.ini", true, true},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, "x");
    if (c.old) fs::last_write_time(dir / c.name, long_ago);
  }
  ASSERT_TRUE(replace_file(dir / "ppsspp.ini", "[Network]\n", "qv-tmp"));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
  EXPECT_EQ(read_file(dir / "ppsspp.ini"), "[Network]\n");
}

TEST(PublishTest, PrivateNames) {
  const std::pair<std::string, bool> cases[] = {
      {"savedata.backup-12-0", true}, {"savedata.a-b-12-0", true},
      {"savedata.backup-12", false},  {"savedata.backup-x-0", false},
      {"savedata.backup-0-0", false}, {"savedata-12.backup-1-0", false},
      {"savedata-1700000000", false}, {"savedata.-1-0", false},
  };
  for (const auto& [name, private_name] : cases)
    EXPECT_EQ(is_private_sibling(name, "savedata"), private_name) << name;
  const fs::path sibling = private_sibling("/a/savedata", "backup");
  EXPECT_EQ(sibling.parent_path(), "/a");
  EXPECT_TRUE(is_private_sibling(sibling.filename().native(), "savedata")) << sibling;
}

// `place` takes only a free name and keeps what it staged for the next try; `replace` takes
// the name whatever is there, and nothing private stays behind either way.
TEST(PublishTest, PlaceAndReplace) {
  TempDir dir;
  write_file(dir / "taken" / "FFTA.sys", "earlier");
  {
    auto staged = Staged::new_folder(dir / "backup", "backup");
    ASSERT_TRUE(staged);
    write_file(staged->path() / "FFTA.sys", "new");
    auto taken = staged->place(dir / "taken");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), "File exists (os error 17)");
    EXPECT_EQ(read_file(dir / "taken" / "FFTA.sys"), "earlier");
    ASSERT_TRUE(staged->place(dir / "free"));
    EXPECT_EQ(read_file(dir / "free" / "FFTA.sys"), "new");

    auto next = Staged::new_folder(dir / "taken", "saving");
    ASSERT_TRUE(next);
    write_file(next->path() / "PIC1.PNG", "next");
    ASSERT_TRUE(next->replace(dir / "taken"));
    EXPECT_EQ(names_in(dir / "taken"), std::vector<std::string>{"PIC1.PNG"});

    auto file = Staged::new_file(dir / "setup.exe", "part", 0755);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->second.close());
    EXPECT_EQ(::access(file->first.path().c_str(), X_OK), 0);
    ASSERT_TRUE(file->first.place(dir / "setup.exe"));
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
