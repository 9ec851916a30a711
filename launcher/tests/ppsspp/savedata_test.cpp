/*
 * Builds small folder trees below a temporary folder and checks which folder find_savedata_dir
 * picks, covering depth, letter case, search order and files standing where folders are expected.
 */
#include "ppsspp/savedata.h"

#include <gtest/gtest.h>

#include "ppsspp/test_support.h"

namespace qv::launcher::ppsspp {
namespace {

using namespace testing;

TEST(FindSavedata, DepthAndOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;  // created below the package folder
    std::optional<std::string> expected;
  };
  // The package folder is searched at depth 0, a at 1, b at 2 and c at 3, so a SAVEDATA listed in
  // c is the deepest that can be found; one inside d would need depth 4.
  const Case cases[] = {
      {"inside a subfolder", {"data/SAVEDATA/ULUS10297FFT0000"}, "data/SAVEDATA"},
      {"any letter case", {"SaveData/ULUS10297FFT0000"}, "SaveData"},
      {"four levels down", {"a/b/c/SAVEDATA/ULUS10297FFT0000"}, "a/b/c/SAVEDATA"},
      {"five levels down is too deep", {"a/b/c/d/SAVEDATA/ULUS10297FFT0000"}, std::nullopt},
      {"a SAVEDATA without the save folder is searched further",
       {"SAVEDATA/other/SAVEDATA/ULUS10297FFT0000"},
       "SAVEDATA/other/SAVEDATA"},
      {"a folder's own entry before a deeper one",
       {"a/x/SAVEDATA/ULUS10297FFT0000", "a/SAVEDATA/ULUS10297FFT0000"},
       "a/SAVEDATA"},
      {"no save data", {"SAVEDATA/ULUS10297FFT0001", "empty"}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.folders) fs::create_directories(dir / ("pkg/" + f));
    const auto found = find_savedata_dir(dir / "pkg");
    if (c.expected)
      EXPECT_EQ(found, dir / ("pkg/" + *c.expected)) << c.name;
    else
      EXPECT_EQ(found, std::nullopt) << c.name;
  }
}

// A file named like SAVEDATA or like the save folder fails the folder check, and a missing start
// folder gives none instead of an exception.
TEST(FindSavedata, FilesAndMissingFoldersAreNoAnswer) {
  TempDir dir;
  write_file(dir / "pkg/SAVEDATA", "not a folder");
  write_file(dir / "pkg2/SAVEDATA/ULUS10297FFT0000", "not a folder");
  EXPECT_EQ(find_savedata_dir(dir / "pkg"), std::nullopt);
  EXPECT_EQ(find_savedata_dir(dir / "pkg2"), std::nullopt);
  EXPECT_EQ(find_savedata_dir(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace qv::launcher::ppsspp
