// Unpacking onto a device that takes nothing: a write that returns 0 without an error (some
// network and user-space file systems do, when full). No such device is at hand here, so this
// test binary puts its own write() in front of the C library's for the calls of the launcher's
// code, and makes it take nothing for files of one name while a test asks for it.
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "feed/package.h"

namespace {

std::atomic<bool> g_stalling{false};
std::atomic<int> g_stalled_writes{0};
constexpr std::string_view kStalledName = "readme.txt";

bool names_stalled_file(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 && std::string_view(target, static_cast<size_t>(n)).ends_with(kStalledName);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (g_stalling.load() && count > 0 && names_stalled_file(fd)) {
    // A writer that keeps trying gets an error it can report after a while, so that the test
    // ends either way.
    if (++g_stalled_writes > 1000) {
      errno = EDQUOT;
      return -1;
    }
    return 0;
  }
  return ::syscall(SYS_write, fd, bytes, count);
}

namespace qv::feed {
namespace {

namespace fs = std::filesystem;

TEST(StalledWrite, UnpackingGivesUpAtTheFirstWriteThatTakesNothing) {
  const fs::path work = fs::temp_directory_path() / ("qv-stalled-" + std::to_string(::getpid()));
  fs::remove_all(work);
  g_stalled_writes = 0;
  g_stalling = true;
  auto r = extract_zip(fs::path(QV_ZIP_FIXTURES_DIR) / "stored.zip", work / "v1");
  g_stalling = false;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "No space left on device (os error 28)");
  EXPECT_EQ(g_stalled_writes.load(), 1);
  EXPECT_FALSE(fs::exists(work / "v1"));
  fs::remove_all(work);
}

}  // namespace
}  // namespace qv::feed
