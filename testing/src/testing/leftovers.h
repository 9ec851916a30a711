// Names laid beside a file or folder the launcher publishes, for the tests of its sweep: the
// player's own files that merely look like private names, and private names that a run which
// ended left behind (nobody holds their lock) or that a run which goes on still writes (a live
// second process holds their lock).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace qv::testing {

// A second process that holds an exclusive flock on a file or folder until this object goes.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      // Only its own pipe ends: another holder's release end kept open here would keep that
      // holder waiting.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1] && fd != release[0]) ::close(fd);
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
      const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    const bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!told || answer != 'y') {
      end();
      throw std::runtime_error("the second process could not lock " + path.string());
    }
  }
  ~HeldLock() { end(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  void end() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

  pid_t child_ = -1;
  int release_ = -1;
};

enum class Beside {
  PlayersFile,   // a look-alike of the player's: stays byte for byte
  Abandoned,     // ours, its writer gone long ago: goes
  StillWritten,  // ours, its lock held by a live second process: stays
  JustLeft,      // ours, its writer gone a moment ago (maybe one about to take its lock): stays
};

struct NameBeside {
  std::string name;
  bool folder;
  Beside kind;
};

// What `lay_down` leaves running: the locks held for the `StillWritten` names.
using HeldLocks = std::vector<std::unique_ptr<HeldLock>>;

inline std::string content_of(const NameBeside& c) {
  return "kept by the player as " + c.name;
}

// Lays each name down in `dir`: a file, or a folder holding one file, with content of its own,
// dated an hour back unless `JustLeft`.
inline HeldLocks lay_down(const std::filesystem::path& dir, const std::vector<NameBeside>& cases) {
  namespace fs = std::filesystem;
  HeldLocks held;
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& c : cases) {
    const fs::path at = dir / c.name;
    write_file(c.folder ? at / "FFTA.sys" : at, content_of(c));
    if (c.kind != Beside::JustLeft) {
      if (c.folder) fs::last_write_time(at / "FFTA.sys", long_ago);
      fs::last_write_time(at, long_ago);
    }
    if (c.kind == Beside::StillWritten) held.push_back(std::make_unique<HeldLock>(at));
  }
  return held;
}

// Every name but the `Abandoned` ones is still there with its content; those are gone.
inline void expect_swept(const std::filesystem::path& dir, const std::vector<NameBeside>& cases) {
  namespace fs = std::filesystem;
  for (const auto& c : cases) {
    const fs::path at = dir / c.name;
    if (c.kind == Beside::Abandoned) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << c.name << " should be gone";
      continue;
    }
    ASSERT_TRUE(fs::exists(c.folder ? at / "FFTA.sys" : at)) << c.name << " should stay";
    EXPECT_EQ(read_file(c.folder ? at / "FFTA.sys" : at), content_of(c)) << c.name;
  }
}

}  // namespace qv::testing
