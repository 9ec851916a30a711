// How many CPUs this process may use, for sizing work that runs side by side: the CPUs its
// affinity mask allows (taskset, a container's cpuset), lowered to its cgroup's CPU limit
// (cgroup v2 "cpu.max", a quota of CPU time per period) where one is set. The machine's own
// count (std::thread::hardware_concurrency) knows neither, and threads beyond what the
// process may run only take turns on the CPUs it has.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::common {

// Any thread. At least 1. Read afresh on every call: the mask and the limit can change while
// the process runs.
unsigned usable_cpus();

// The parts of `usable_cpus`, each over texts or folders given to it.

// The limit that the text of a "cpu.max" file sets ("QUOTA PERIOD", both in microseconds), in
// whole CPUs rounded up: a quota of 1.5 CPUs lets a second thread run part of the time. None
// for "max" (no limit) and for a text of any other form.
std::optional<unsigned> cpu_max_limit(std::string_view cpu_max);

// Where the cgroup v2 hierarchy is mounted, and the folder of this process's cgroup in it.
struct CgroupFolder {
  std::filesystem::path mount;
  std::filesystem::path folder;  // `mount` or a folder below it
};

// From the texts of /proc/self/mountinfo and /proc/self/cgroup. None where no cgroup v2
// hierarchy is mounted, the process belongs to none, or its cgroup lies outside the mount (a
// mount of part of the hierarchy, as containers have, that does not hold it).
std::optional<CgroupFolder> cgroup_folder(std::string_view mountinfo, std::string_view cgroups);

// The tightest "cpu.max" limit of the cgroup at `where.folder` and of every cgroup above it up
// to the mount: a limit set on a parent holds for all below it. None where none sets one or
// their files cannot be read.
std::optional<unsigned> cgroup_cpu_limit(const CgroupFolder& where);

}  // namespace qv::common
