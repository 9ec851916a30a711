// Unpacking packages made by real tools (see zip_fixtures.py), finding the patch in them, and
// the digest rules.
#include "feed/package.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>

#include "feed/unpack.h"
#include "patcher/verify/verify.h"
#include "testing/leftovers.h"
#include "testing/test_support.h"

namespace qv::feed {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string here, the same as an empty file. A comparison
// of contents therefore proves nothing about existence, so callers first check that the file is
// there.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every regular file and folder below `root`, as relative paths ("a/b.txt", "dir/").
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out.insert(e.is_directory() ? rel + "/" : rel);
  }
  return out;
}

// Each test gets a folder of its own, `work_`, and unpacks only below it. Listing `work_` after a
// call thus shows whatever the call left beside its destination.
class PackageTest : public ::testing::Test {
 protected:
  // The archives are made once per build (feed/tests/CMakeLists.txt) and only read here.
  static void SetUpTestSuite() {
    ASSERT_TRUE(fs::exists(fixture("content"))) << "missing fixtures in " << kFixtures;
  }
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart, and the test's name keeps
    // the tests of one run apart. A run that crashed may have left a folder of the same name,
    // hence the removal before the folder is made.
    work_ = fs::temp_directory_path() /
            ("qv-unzip-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Static, because SetUpTestSuite calls it before any test object exists.
  static fs::path fixture(const std::string& name) { return kFixtures / name; }
  fs::path out(const std::string& name) const { return work_ / name; }

  // The failure text of unpacking one fixture.
  std::string failure(const std::string& name) {
    // The destination carries the archive's own name, so several calls in one test don't meet in
    // one folder. An unexpected success returns a text that matches no error, and the comparison
    // then fails with a readable message.
    auto r = extract_zip(fixture(name), out(name));
    return r ? "(unpacked)" : r.error().text();
  }

  static inline const fs::path kFixtures = QV_ZIP_FIXTURES_DIR;
  fs::path work_;
};

TEST_F(PackageTest, EveryMethodUnpacksToTheOriginalFiles) {
  const fs::path content = fixture("content");
  const std::set<std::string> expected = tree(content);
  for (const char* method : {"stored", "deflate", "deflate64", "bzip2", "lzma", "xz", "zstd"}) {
    SCOPED_TRACE(method);
    const fs::path dest = out(method);
    auto r = extract_zip(fixture(std::string(method) + ".zip"), dest);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, dest);
    // Only files are compared: names ending in "/" are dropped on both sides, so an archive may
    // differ from the content folder in which folders it lists.
    std::set<std::string> files;
    for (const auto& f : tree(dest))
      if (f.back() != '/') files.insert(f);
    std::set<std::string> wanted;
    for (const auto& f : expected)
      if (f.back() != '/') wanted.insert(f);
    // This has to stop the test on a difference, since read_bytes would take a missing file for an
    // empty one in the loop below.
    ASSERT_EQ(files, wanted);
    for (const auto& f : wanted) EXPECT_EQ(read_bytes(dest / f), read_bytes(content / f)) << f;
  }
}

TEST_F(PackageTest, ArchivesThatCannotBeOpened) {
  const std::string bad = "The downloaded package couldn't be opened: ";
  EXPECT_EQ(failure("zipcrypto.zip"),
            bad + "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(failure("aes.zip"), bad + "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(failure("not_a_zip.zip"),
            bad + "invalid Zip archive: could not find the end of the central directory");
  EXPECT_EQ(failure("ppmd.zip"),
            bad + "unsupported Zip archive: compression method 98 of entry `x.txt`");
  // A file that isn't there gives the bare system error, without the "couldn't be opened" opening
  // that the archives above get.
  EXPECT_EQ(failure("missing.zip"), "No such file or directory (os error 2)");
}

TEST_F(PackageTest, DamagedEntryDataIsAnIoFailureThatLeavesNothing) {
  // These archives open and fail only once an entry's data is read, so the text names the entry
  // and lacks the opening that ArchivesThatCannotBeOpened expects.
  EXPECT_EQ(failure("bad_crc.zip"),
            "invalid Zip archive: the CRC-32 of entry `damaged.txt` does not match");
  EXPECT_EQ(failure("truncated.zip"),
            "invalid Zip archive: entry `readme.txt`: the deflate data ends early");
  EXPECT_EQ(failure("too_long.zip"),
            "invalid Zip archive: entry `long.txt` holds more data than its declared size");
  // Not even the entries before the damaged one, nor a folder half filled.
  EXPECT_EQ(tree(work_), std::set<std::string>{});
}

TEST_F(PackageTest, FailedUnpackLeavesTheEarlierFolderAsItWas) {
  const fs::path dest = out("v1.2");
  ASSERT_TRUE(extract_zip(fixture("stored.zip"), dest));
  const std::set<std::string> before = tree(dest);
  // The names alone wouldn't show a file that was overwritten in place, so the digest of one
  // file's content is kept as well.
  const std::string readme = patcher::md5_hex(read_bytes(dest / "notes/readme.txt"));
  for (const char* damaged : {"bad_crc.zip", "truncated.zip", "bzip2_damaged.zip"}) {
    SCOPED_TRACE(damaged);
    EXPECT_FALSE(extract_zip(fixture(damaged), dest));
    EXPECT_EQ(tree(dest), before);
    EXPECT_EQ(patcher::md5_hex(read_bytes(dest / "notes/readme.txt")), readme);
    // Nothing beside it either: the unpacked files went with the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
  }
}

// A launcher killed mid-download or mid-unpack leaves its private files beside the package;
// the next run removes them once nobody holds their lock, and nothing else.
TEST_F(PackageTest, OnlyAbandonedLeftoversAreRemoved) {
  using qv::testing::Beside;
  const std::vector<qv::testing::NameBeside> cases = {
      {"v1.qv~unpacking-2023-3", true, Beside::Abandoned},
      {"v1.qv~aside-2023-0", true, Beside::Abandoned},
      {"Quorvale_1.zip.qv~part-2023-2", false, Beside::Abandoned},
      {"v1.qv~unpacking-2023-4", true, Beside::StillWritten},  // a run that goes on elsewhere
      {"v1.qv~unpacking-2023-5", true, Beside::JustLeft},
      {"v10.qv~unpacking-2023-1", true, Beside::PlayersFile},  // beside another name
      {"v1.unpacking-2023-1", true, Beside::PlayersFile},
      {"v1.old-2023-1", true, Beside::PlayersFile},
      {"Quorvale_1.zip.part-2023-1", false, Beside::PlayersFile},
      {"Quorvale_1.zip.qv~unpacking-2023-1", false, Beside::PlayersFile},  // another kind
  };
  // The result has to stay in a variable: it lives until the test ends, and so spans both sweeps
  // and the check after them.
  auto held = qv::testing::lay_down(work_, cases);
  // Unpacking to "v1" does its own sweep of the "unpacking" and "aside" names beside "v1". The
  // call after it covers only the "part" names beside the zip, which is why the zip's "unpacking"
  // name has to survive.
  ASSERT_TRUE(extract_zip(fixture("stored.zip"), out("v1")));
  common::remove_abandoned_siblings(out("Quorvale_1.zip"), {"part"});
  qv::testing::expect_swept(work_, cases);
}

TEST_F(PackageTest, WindowsLargerThanAllowedAreRefused) {
  EXPECT_EQ(failure("lzma_window.zip"),
            "invalid Zip archive: entry `big.bin`: the LZMA data needs a dictionary of 200 MiB, "
            "more than the 128 MiB allowed");
  EXPECT_EQ(failure("xz_window.zip"),
            "invalid Zip archive: entry `big.bin`: the XZ data needs a dictionary larger than the "
            "128 MiB allowed");
  EXPECT_EQ(failure("zstd_window.zip"),
            "invalid Zip archive: entry `big.bin`: invalid Zstandard data (Frame requires too "
            "much memory for decoding)");
}

TEST_F(PackageTest, NamesThatLeaveTheFolderAreSkipped) {
  const fs::path dest = out("pkg");
  auto r = extract_zip(fixture("escapes.zip"), dest);
  ASSERT_TRUE(r) << r.error().text();
  // The set is exact, so an entry that should be skipped can't slip in under another name.
  // Backslashes separate folders just as slashes do, and "a/../inside.txt" lands as "inside.txt"
  // without leaving a folder "a" behind.
  EXPECT_EQ(tree(dest),
            (std::set<std::string>{"inside.txt", "back/", "back/slash/", "back/slash/name.txt",
                                   "dir/", "dir/kept.txt", "Patch.PPF"}));
  EXPECT_EQ(read_bytes(dest / "inside.txt"), "content of a/../inside.txt");
  // Nothing landed beside or above the destination.
  EXPECT_EQ(tree(work_), (std::set<std::string>{"pkg/", "pkg/inside.txt", "pkg/back/",
                                                "pkg/back/slash/", "pkg/back/slash/name.txt",
                                                "pkg/dir/", "pkg/dir/kept.txt", "pkg/Patch.PPF"}));

  auto nul = extract_zip(fixture("nul_name.zip"), out("nul"));
  ASSERT_TRUE(nul) << nul.error().text();
  // A name holding a NUL is skipped like one that leaves the folder, and the package still counts
  // as unpacked.
  EXPECT_EQ(tree(out("nul")), std::set<std::string>{"after.txt"});
}

TEST_F(PackageTest, EntryNamesJudgedAsWindowsPaths) {
  // What counts is whether the path climbs above its start at some point. "a/../x.txt" goes down
  // one level and back to zero, which is fine; "a/b/../../.." goes 1, 2, 1, 0, -1 and is refused.
  // One letter before a colon is a drive, so "a:b" is refused while "ab:c" passes. The NUL case
  // gives its length, as the string would otherwise end at "a".
  const std::pair<std::string, bool> cases[] = {
      {"x.txt", true},
      {"a/b/c.txt", true},
      {"a\\b\\c.txt", true},
      {"a/../x.txt", true},
      {"./x.txt", true},
      {"a//b", true},
      {"dir/", true},
      {"..x/y", true},
      {"ab:c", true},
      {"../x.txt", false},
      {"..\\x.txt", false},
      {"/x.txt", false},
      {"\\x.txt", false},
      {"C:x.txt", false},
      {"z:\\x.txt", false},
      {"a:b", false},
      {"\\\\server\\share\\x", false},
      {"//server/share/x", false},
      {"\\\\?\\C:\\x", false},
      {"a/../../x.txt", false},
      {"a/b/../../..", false},
      {std::string("a\0b", 3), false},
      {"", true},
  };
  for (const auto& [name, inside] : cases) EXPECT_EQ(entry_name_stays_inside(name), inside) << name;
}

TEST_F(PackageTest, DestinationIsRebuiltWhole) {
  // The folder is filled beforehand with files the archive doesn't hold. If they outlived the
  // unpacking, find_ppf could pick the stale patch at the top instead of the new one further down.
  const fs::path dest = out("v1.2");
  fs::create_directories(dest / "old");
  std::ofstream(dest / "old" / "stale.txt") << "left from an earlier download";
  std::ofstream(dest / "stale.ppf") << "PPF";
  auto r = extract_zip(fixture("ppf_level4.zip"), dest);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(fs::exists(dest / "old"));
  EXPECT_FALSE(fs::exists(dest / "stale.ppf"));
  EXPECT_TRUE(fs::exists(dest / "a/b/c/found.ppf"));
}

TEST_F(PackageTest, DestinationBehindALinkStillCountsAsInside) {
  fs::create_directories(out("real"));
  fs::create_directory_symlink(out("real"), out("link"));
  auto r = extract_zip(fixture("stored.zip"), out("link") / "pkg");
  ASSERT_TRUE(r) << r.error().text();
  // The path comes back as the caller wrote it, link included, although the files lie in the
  // link's target.
  EXPECT_EQ(*r, out("link") / "pkg");
  EXPECT_TRUE(fs::exists(out("real") / "pkg" / "notes" / "readme.txt"));
}

// Where the unpacked folder really lies so deep that the real path of an entry's folder is
// longer than the system resolves, nobody can tell whether the entry stays inside the folder:
// the package is refused rather than written unchecked.
TEST_F(PackageTest, EntryWhosePlaceCannotBeResolvedIsRefused) {
  // The staging folder itself still resolves; the entry's folder (200 more characters) not.
  fs::path real = work_;
  // With a PATH_MAX of 4096 the loop runs until the path has at least 3936 characters, and it ends
  // at 3947 at most. The subtraction can't wrap: inside the loop the size is below 3936, so 3946
  // minus the size is at least 11. Pieces of 200 stay under the usual limit of 255 for one name.
  while (real.native().size() < PATH_MAX - 160)
    real /= std::string(std::min<size_t>(200, PATH_MAX - 150 - real.native().size()), 'd');
  fs::create_directories(real);
  // The short link keeps the path handed to extract_zip well within the limit, so only the
  // resolved path is too long.
  fs::create_directory_symlink(real, out("link"));
  auto r = extract_zip(fixture("long_folder.zip"), out("link") / "v1");
  ASSERT_FALSE(r) << "unpacked without knowing where its entry went";
  EXPECT_EQ(r.error().text(),
            "The downloaded package couldn't be opened: i/o error: File name too long (os error "
            "36)");
  EXPECT_FALSE(fs::exists(out("link") / "v1"));
  // The staging folder has to be gone too, not just the destination.
  EXPECT_EQ(tree(real), std::set<std::string>{});
}

TEST_F(PackageTest, CodePage437AndZip64Archives) {
  auto cp = extract_zip(fixture("cp437.zip"), out("cp"));
  ASSERT_TRUE(cp) << cp.error().text();
  // The expected name is "café ß.txt" in UTF-8, whatever encoding the archive stored it in.
  EXPECT_EQ(tree(out("cp")), std::set<std::string>{"caf\xC3\xA9 \xC3\x9F.txt"});
  auto big = extract_zip(fixture("zip64.zip"), out("z64"));
  ASSERT_TRUE(big) << big.error().text();
  EXPECT_EQ(read_bytes(out("z64") / "big" / "entry.txt").size(), 1400u);
}

TEST_F(PackageTest, FindPpfLooksFourLevelsDown) {
  ASSERT_TRUE(extract_zip(fixture("ppf_level4.zip"), out("four")));
  // The file itself counts as a level: three folders and then the patch make four. One level
  // deeper, nothing is found.
  EXPECT_EQ(find_ppf(out("four")), out("four") / "a/b/c/found.ppf");
  ASSERT_TRUE(extract_zip(fixture("ppf_level5.zip"), out("five")));
  EXPECT_EQ(find_ppf(out("five")), std::nullopt);
  ASSERT_TRUE(extract_zip(fixture("escapes.zip"), out("upper")));
  // The extension matches in either case, and the path keeps the spelling on disk.
  EXPECT_EQ(find_ppf(out("upper")), out("upper") / "Patch.PPF");
}

TEST_F(PackageTest, FindPpfTakesOnlyRegularFilesAndDoesNotFollowFolderLinks) {
  const fs::path root = out("walk");
  fs::create_directories(root / "x.ppf");  // a folder, not a patch
  // std::filesystem takes a name that is only a leading dot and letters as a stem without an
  // extension.
  std::ofstream(root / ".ppf") << "no extension";
  std::ofstream(root / "patch.ppf.txt") << "other extension";
  fs::create_directories(out("elsewhere"));
  std::ofstream(out("elsewhere") / "outside.ppf") << "PPF";
  fs::create_directory_symlink(out("elsewhere"), root / "linked");
  EXPECT_EQ(find_ppf(root), std::nullopt);
  // A link to a file counts by its target.
  fs::create_symlink(out("elsewhere") / "outside.ppf", root / "pointer.Ppf");
  EXPECT_EQ(find_ppf(root), root / "pointer.Ppf");
  // A folder that doesn't exist gives no patch, not an exception.
  EXPECT_EQ(find_ppf(out("no such folder")), std::nullopt);
}

TEST(DigestTest, Md5AndItsComparison) {
  using patcher::md5_hex;
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The length is given because the first byte is a NUL, which would otherwise end the string at
  // once.
  EXPECT_EQ(md5_hex(std::string("\0\xFF", 2)), "d07d34efac6328007ad67c7e0a985e00");
  // Letter case doesn't matter, but nothing is trimmed and a digest one digit short doesn't match
  // as a prefix.
  EXPECT_TRUE(digest_matches("900150983CD24FB0D6963F7D28E17F72", md5_hex("abc")));
  EXPECT_FALSE(digest_matches(" 900150983cd24fb0d6963f7d28e17f72", md5_hex("abc")));
  EXPECT_FALSE(digest_matches("900150983cd24fb0d6963f7d28e17f7", md5_hex("abc")));
}

}  // namespace
}  // namespace qv::feed
