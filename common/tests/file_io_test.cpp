/*
 * Exercises whole-file copying, folder creation, file replacement and file locking on a real file
 * system. Each test gets a temporary folder of its own from the fixture, plants files there with
 * plain streams and then checks what the call left behind. Failures are compared by their full
 * text, number included, so a wrong error code fails even where the call rightly refused.
 */
#include "common/file_io.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_lock.h"

namespace qv::common {
namespace {

namespace fs = std::filesystem;

// A new fixture is built for each test, so names such as "file" or "target" can recur without one
// test seeing another's files.
class FileIo : public ::testing::Test {
 protected:
  FileIo() {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a modifiable
    // string, and it holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "qv-file-io-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~FileIo() override { fs::remove_all(dir_); }

  fs::path at(const std::string& name) const { return dir_ / name; }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The stream is a temporary: it is flushed and closed when the statement ends, so the bytes can
  // be read by the next line.
  static void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // Directory iteration has no defined order; sorting lets the tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// Errors are the system's own for each situation, never one the C++ library makes up.
TEST_F(FileIo, CopyFailuresCarryTheSystemsReason) {
  put(at("source"), "save data");
  put(at("file"), "a file");
  fs::create_directory(at("folder"));
  struct Case {
    const char* name;
    fs::path source;
    fs::path target;
    std::string text;
  };
  // /dev/full opens normally and fails on writing, so that case covers an error after the target
  // is open. The name with a NUL needs its explicit length of 3, since a plain literal would end
  // at "a".
  const Case cases[] = {
      {"onto a folder", at("source"), at("folder"), "Is a directory (os error 21)"},
      {"onto a full disk", at("source"), "/dev/full", "No space left on device (os error 28)"},
      {"from a folder", at("folder"), at("copy"), "Is a directory (os error 21)"},
      {"from nothing", at("missing"), at("copy"), "No such file or directory (os error 2)"},
      {"below a file", at("source"), at("file") / "x", "Not a directory (os error 20)"},
      {"a NUL in the name", at("source"), at(std::string("a\0b", 3)),
       "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto copied = copy_whole_file(c.source, c.target);
    ASSERT_FALSE(copied) << c.name;
    EXPECT_EQ(copied.error().text(), c.text) << c.name;
  }
  // Two cases name "copy" as their target; a source that cannot be read must not leave an empty
  // file there.
  EXPECT_FALSE(fs::exists(at("copy")));
}

TEST_F(FileIo, CopyReplacesTheWholeTarget) {
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  put(at("big"), big);
  // The old target is longer than the source, 5 MiB against 3 MiB, so a copy that failed to cut it
  // would leave a tail of x's.
  put(at("target"), std::string(5 << 20, 'x'));
  ASSERT_TRUE(copy_whole_file(at("big"), at("target")));
  EXPECT_EQ(contents(at("target")), big);
  // With an empty source there is nothing to write, yet the old content must still go.
  put(at("empty"), "");
  ASSERT_TRUE(copy_whole_file(at("empty"), at("target")));
  EXPECT_EQ(contents(at("target")), "");
}

// A copy whose target is its source under another name must not open the target for writing:
// that would cut the one file both names lead to before reading it.
TEST_F(FileIo, CopyOntoItselfCopiesNothing) {
  std::string save(3 << 20, '\0');
  for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<char>(i * 13);
  put(at("save"), save);
  fs::create_symlink(at("save"), at("link"));
  fs::create_hard_link(at("save"), at("hard"));
  fs::create_directory(at("folder"));
  fs::create_directory_symlink(at("folder"), at("folder-link"));
  fs::create_hard_link(at("save"), at("folder/save"));
  // The pairs differ as text except for the first, but all lead to one file: through a symbolic
  // link, a hard link, a linked folder or a "..". Comparing path strings would miss them.
  const std::pair<fs::path, fs::path> cases[] = {
      {at("save"), at("save")},
      {at("save"), at("link")},
      {at("link"), at("save")},
      {at("save"), at("hard")},
      {at("hard"), at("folder-link/save")},
      {at("save"), at("folder/../save")},
  };
  for (const auto& [source, target] : cases) {
    ASSERT_TRUE(copy_whole_file(source, target)) << source << " onto " << target;
    // Checked after every pair, so a failure names the pair that did the damage. The plain
    // comparison below keeps 3 MiB of bytes out of the message.
    const std::string after = contents(at("save"));
    EXPECT_EQ(after.size(), save.size()) << source << " onto " << target;
    EXPECT_TRUE(after == save) << source << " onto " << target;
  }
  // The link must not have been replaced by a regular file with the same bytes.
  EXPECT_TRUE(fs::is_symlink(at("link")));
}

TEST_F(FileIo, CreateDirsReportsWhatStandsInTheWay) {
  put(at("file"), "a file");
  ASSERT_TRUE(create_dirs(at("a/b/c")));
  ASSERT_TRUE(create_dirs(at("a/b/c")));
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  // A file in the last place counts as already existing, while one further up cannot be passed
  // through, which gives a different error.
  const std::pair<fs::path, std::string> cases[] = {
      {at("file"), "File exists (os error 17)"},
      {at("file") / "below", "Not a directory (os error 20)"},
      {at("file") / "below" / "deeper", "Not a directory (os error 20)"},
  };
  for (const auto& [path, text] : cases) {
    auto made = create_dirs(path);
    ASSERT_FALSE(made) << path;
    EXPECT_EQ(made.error().text(), text) << path;
  }
}

TEST_F(FileIo, ReplaceFileLeavesTheOldOrTheNewWholeFile) {
  ASSERT_TRUE(replace_file(at("state.json"), "first", "tmp"));
  ASSERT_TRUE(replace_file(at("state.json"), "second", "tmp"));
  EXPECT_EQ(contents(at("state.json")), "second");
  // A temporary file of a writer that died stays as it was: nobody else writes through it.
  put(at("state.json.tmp"), "left behind");
  ASSERT_TRUE(replace_file(at("state.json"), "third", "tmp"));
  EXPECT_EQ(contents(at("state.json.tmp")), "left behind");
  EXPECT_EQ(names(), (std::vector<std::string>{"state.json", "state.json.tmp"}));

  // The rename fails: a folder holds the name. Nothing of the attempt stays behind.
  fs::create_directories(at("folder.json/x"));
  // A file cannot be renamed over a folder, so this attempt fails only at its last step, once the
  // new content has been written.
  auto blocked = replace_file(at("folder.json"), "new", "tmp");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), "Is a directory (os error 21)");
  auto nowhere = replace_file(at("missing/state.json"), "new", "tmp");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(), "No such file or directory (os error 2)");
  // The list is the same as before except for the folder made above, so neither failed attempt
  // left a temporary file.
  EXPECT_EQ(names(), (std::vector<std::string>{"folder.json", "state.json", "state.json.tmp"}));
}

TEST_F(FileIo, LockExcludesAnotherHolderUntilReleased) {
  std::atomic<bool> second_holds{false};
  // Declared outside the block because the join must come after the first lock is released;
  // joining inside would wait forever.
  std::thread second;
  {
    auto first = FileLock::acquire(at("state.json.lock"));
    ASSERT_TRUE(first);
    second = std::thread([&] {
      auto lock = FileLock::acquire(at("state.json.lock"));
      second_holds = lock.ok();
    });
    ::usleep(100000);
    // The pause gives the second thread time to take a lock wrongly granted. A thread that starts
    // late can only hide such a fault, not make a correct lock fail.
    EXPECT_FALSE(second_holds);
  }
  second.join();
  EXPECT_TRUE(second_holds);
  auto nowhere = FileLock::acquire(at("missing/lock"));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv::common
