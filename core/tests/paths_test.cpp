/*
 * Checks where the launcher looks for its data and Documents folders, and how paths are compared
 * and turned into text. The environment is the input: ScopedEnv sets or unsets variables for one
 * scope, and DocumentsTest points the profile at a temporary folder with the OneDrive variables
 * cleared. Each test then overrides what it needs and compares the ordered candidate list.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

TEST(DataDir, FollowsLocalAppData) {
  {
    ScopedEnv local("LOCALAPPDATA", "/some/where");
    EXPECT_EQ(data_dir(), fs::path("/some/where/Quorvale"));
  }
  {
    // An empty value still counts as set: it is joined as an empty path, which leaves the relative
    // "Quorvale". Only an unset variable falls through to the temporary folder, as the next block
    // shows.
    ScopedEnv local("LOCALAPPDATA", "");
    EXPECT_EQ(data_dir(), fs::path("Quorvale"));
  }
  {
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(data_dir(), fs::path("/var/tmp/Quorvale"));
  }
}

class DocumentsTest : public ::testing::Test {
 protected:
  // Must stay the first member: `profile` reads its path while being built, and members are
  // destroyed in reverse, so the variables are restored before the folder goes.
  testing::TempDir home;
  ScopedEnv profile{"USERPROFILE", home.path().string()};
  ScopedEnv a{"OneDrive", std::nullopt};
  ScopedEnv b{"OneDriveConsumer", std::nullopt};
  ScopedEnv c{"OneDriveCommercial", std::nullopt};
};

TEST_F(DocumentsTest, NothingSetGivesOneDriveThenDocuments) {
  EXPECT_EQ(documents_candidates(),
            (std::vector<fs::path>{home / "OneDrive" / "Documents", home / "Documents"}));
}

TEST_F(DocumentsTest, EqualNeighboursCollapse) {
  const std::string onedrive = (home / "OneDrive").string();
  ScopedEnv x("OneDrive", onedrive);
  // Differs from OneDrive as text but has the same components, so the two neighbours give one
  // entry. With the two matching "OneDrive - " names and the plain Documents folder, that makes
  // four; the lower-case name and the one lacking a blank don't match.
  ScopedEnv y("OneDriveConsumer", onedrive + "//");
  fs::create_directories(home / "OneDrive - Contoso");
  fs::create_directories(home / "onedrive - lower");
  fs::create_directories(home / "OneDrive -NoBlank");
  testing::write_file(home / "OneDrive - File", "a file counts too");
  auto list = documents_candidates();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(same_components(list[0], home / "OneDrive" / "Documents"));
  std::vector<fs::path> middle{list[1], list[2]};
  std::sort(middle.begin(), middle.end());  // listing order is the system's
  EXPECT_EQ(middle, (std::vector<fs::path>{home / "OneDrive - Contoso" / "Documents",
                                           home / "OneDrive - File" / "Documents"}));
  EXPECT_EQ(list[3], home / "Documents");
}

TEST_F(DocumentsTest, NonAdjacentDuplicatesStay) {
  ScopedEnv x("OneDrive", (home / "OneDrive").string());
  // Stands between two equal entries: the variable's folder and the profile's default OneDrive.
  // Only neighbours are collapsed, so both remain.
  ScopedEnv z("OneDriveCommercial", "/corp/drive");
  EXPECT_EQ(documents_candidates(),
            (std::vector<fs::path>{home / "OneDrive" / "Documents", "/corp/drive/Documents",
                                   home / "OneDrive" / "Documents", home / "Documents"}));
}

TEST_F(DocumentsTest, UnsetProfileMeansTheCurrentFolder) {
  ScopedEnv none("USERPROFILE", std::nullopt);
  auto cwd = fs::current_path();
  fs::current_path(home.path());
  fs::create_directories("OneDrive - Here");
  auto list = documents_candidates();
  // Restored before the check, and before the fixture removes the folder that was current.
  fs::current_path(cwd);
  EXPECT_EQ(list, (std::vector<fs::path>{fs::path(".") / "OneDrive" / "Documents",
                                         fs::path(".") / "OneDrive - Here" / "Documents",
                                         fs::path(".") / "Documents"}));
}

TEST(SameComponents, IgnoresDoubledAndTrailingSeparators) {
  EXPECT_TRUE(same_components("/a//b/", "/a/b"));
  EXPECT_TRUE(same_components("/a/./b", "/a/b"));
  EXPECT_FALSE(same_components("/a/B", "/a/b"));
  EXPECT_FALSE(same_components("a/b", "/a/b"));
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text("/home/ä/game.iso"), "/home/ä/game.iso");
  EXPECT_EQ(path_text("/home/\xff/game.iso"), "/home/\xEF\xBF\xBD/game.iso");
}

}  // namespace
}  // namespace qv::core
