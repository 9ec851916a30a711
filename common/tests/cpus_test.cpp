// The CPUs a process may use: a real child pinned by taskset sees the CPUs it was given; the
// cgroup's "cpu.max" text, the cgroup's folder from the process's mount and cgroup lists, and
// the tightest limit of a folder and those above it.
#include "common/cpus.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace qv::common {
namespace {

namespace fs = std::filesystem;

// What the helper prints when started by `command`.
std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "(not started)";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

TEST(UsableCpus, ChildPinnedByTasksetSeesItsCpus) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  if (!CPU_ISSET(0, &own) || !CPU_ISSET(1, &own))
    GTEST_SKIP() << "this process may not run on CPUs 0 and 1";
  // A cgroup limit, where this machine sets one, lowers what the child may use as well.
  const auto own_limit = [] {
    std::ifstream mountinfo("/proc/self/mountinfo"), cgroups("/proc/self/cgroup");
    const std::string m{std::istreambuf_iterator<char>(mountinfo), {}};
    const std::string c{std::istreambuf_iterator<char>(cgroups), {}};
    const auto where = cgroup_folder(m, c);
    return where ? cgroup_cpu_limit(*where) : std::nullopt;
  }();
  const struct {
    const char* cpus;
    unsigned pinned;
  } cases[] = {{"0", 1}, {"1", 1}, {"0,1", 2}, {"0-1", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    const unsigned expected = own_limit ? std::min(c.pinned, *own_limit) : c.pinned;
    EXPECT_EQ(output_of(std::string("taskset -c ") + c.cpus + " '" QV_PRINT_USABLE_CPUS "'"),
              std::to_string(expected) + "\n");
  }
  // Unpinned, the child sees the CPUs of the mask it inherits from this process, lowered to
  // the limit.
  const unsigned unpinned = std::stoul(output_of("'" QV_PRINT_USABLE_CPUS "'"));
  const unsigned mask = static_cast<unsigned>(CPU_COUNT(&own));
  EXPECT_EQ(unpinned, own_limit ? std::min(mask, *own_limit) : mask);
  EXPECT_EQ(usable_cpus(), unpinned);
}

TEST(UsableCpus, CpuMaxText) {
  const struct {
    const char* text;
    std::optional<unsigned> limit;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2},
      {"150000 100000\n", 2},  // one and a half: a second thread runs part of the time
      {"50000 100000\n", 1},
      {"100000 100000", 1},
      {"1000 1000000\n", 1},
      {"6400000 100000\n", 64},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"100000\n", std::nullopt},
      {"200000 100000 5\n", std::nullopt},
      {"200000 0\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"-200000 100000\n", std::nullopt},
      {"2e5 100000\n", std::nullopt},
      {"MAX 100000\n", std::nullopt},
      {"max\n", std::nullopt},
      {"99999999999999999999999 100000\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cpu_max_limit(c.text), c.limit);
  }
}

TEST(UsableCpus, CgroupFolderFromMountAndCgroupLists) {
  const std::string unified =
      "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
      "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
      "rw,nsdelegate,memory_recursiveprot\n";
  const std::string hybrid =
      "30 23 0:26 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
      "31 30 0:27 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:10 - cgroup2 "
      "cgroup2 rw,nsdelegate\n"
      "33 30 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:14 - cgroup cgroup "
      "rw,cpu,cpuacct\n";
  const std::string v1_only =
      "33 30 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:14 - cgroup cgroup "
      "rw,cpu,cpuacct\n";
  // A container's view: the mount shows only the container's part of the hierarchy.
  const std::string container =
      "812 790 0:26 /docker/4f2a /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 "
      "cgroup rw\n";
  // The kernel writes no trailing separator, but one must not cost the path a component.
  const std::string trailing =
      "812 790 0:26 /docker/4f2a/ /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n";
  const std::string escaped = "40 23 0:26 / /mnt/my\\040cgroups rw - cgroup2 none rw\n";
  const std::string no_optional = "29 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  const struct {
    const char* name;
    std::string mountinfo;
    std::string cgroups;
    std::optional<std::string> mount, folder;
  } cases[] = {
      {"unified", unified, "0::/user.slice/user-1000.slice/session-2.scope\n", "/sys/fs/cgroup",
       "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope"},
      {"the top", unified, "0::/\n", "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"hybrid", hybrid, "4:cpu,cpuacct:/x\n1:name=systemd:/user.slice\n0::/user.slice\n",
       "/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified/user.slice"},
      {"cgroup v1 only", v1_only, "4:cpu,cpuacct:/x\n", std::nullopt, std::nullopt},
      {"v1 mount, v2 membership", v1_only, "0::/x\n", std::nullopt, std::nullopt},
      {"container", container, "0::/docker/4f2a\n", "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"container, below", container, "0::/docker/4f2a/app\n", "/sys/fs/cgroup",
       "/sys/fs/cgroup/app"},
      {"outside the mount", container, "0::/docker/other\n", std::nullopt, std::nullopt},
      {"a prefix is no parent", container, "0::/docker/4f2ab\n", std::nullopt, std::nullopt},
      {"root with a trailing separator", trailing, "0::/docker/4f2a/app/web\n", "/sys/fs/cgroup",
       "/sys/fs/cgroup/app/web"},
      {"outside the namespace", unified, "0::/../../x\n", std::nullopt, std::nullopt},
      {"escaped mount point", escaped, "0::/a\n", "/mnt/my cgroups", "/mnt/my cgroups/a"},
      {"no optional fields", no_optional, "0::/a\n", "/sys/fs/cgroup", "/sys/fs/cgroup/a"},
      {"no membership", unified, "", std::nullopt, std::nullopt},
      {"relative path", unified, "0::a\n", std::nullopt, std::nullopt},
      {"no mounts", "", "0::/a\n", std::nullopt, std::nullopt},
      {"cut line", "29 23 0:26 / /sys/fs/cgroup - cgroup2\n", "0::/a\n", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = cgroup_folder(c.mountinfo, c.cgroups);
    ASSERT_EQ(got.has_value(), c.folder.has_value());
    if (!got) continue;
    EXPECT_EQ(got->mount, fs::path(*c.mount));
    EXPECT_EQ(got->folder, fs::path(*c.folder));
  }
}

// A hierarchy of folders with "cpu.max" files: the tightest limit at or above a cgroup holds.
TEST(UsableCpus, TightestLimitOfTheCgroupAndThoseAbove) {
  const fs::path top = fs::path(::testing::TempDir()) / ("cpus-" + std::to_string(::getpid()));
  fs::remove_all(top);
  auto put = [&](const std::string& folder, const char* text) {
    fs::create_directories(top / folder);
    if (text) std::ofstream(top / folder / "cpu.max") << text;
  };
  put("slice", "400000 100000\n");
  put("slice/unlimited", "max 100000\n");
  put("slice/unlimited/two", "150000 100000\n");
  put("slice/unlimited/eight", "800000 100000\n");
  put("slice/unlimited/garbled", "lots\n");
  put("slice/unlimited/no-file", nullptr);
  put("free", "max 100000\n");
  put("free/below", nullptr);
  const struct {
    const char* folder;
    std::optional<unsigned> limit;
  } cases[] = {
      {"", std::nullopt},
      {"slice", 4},
      {"slice/unlimited", 4},
      {"slice/unlimited/two", 2},
      {"slice/unlimited/eight", 4},  // the parent's four hold
      {"slice/unlimited/garbled", 4},
      {"slice/unlimited/no-file", 4},
      {"free", std::nullopt},
      {"free/below", std::nullopt},
      {"missing/folder", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = *c.folder ? top / c.folder : top;
    EXPECT_EQ(cgroup_cpu_limit(CgroupFolder{top, folder}), c.limit);
  }
  // A folder that is not below the mount is not judged by the mount's files.
  EXPECT_EQ(cgroup_cpu_limit(CgroupFolder{top / "slice", top / "free"}), std::nullopt);
  fs::remove_all(top);
}

}  // namespace
}  // namespace qv::common
