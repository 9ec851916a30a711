// The CPUs this process may use: its affinity mask and its cgroup's CPU limit (see
// common/cpus.h).
#include "common/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/file_io.h"

namespace qv::common {
namespace {

// The CPUs in the affinity mask; none when the mask cannot be read.
std::optional<unsigned> affinity_cpus() {
  // The mask's size follows the kernel's CPU limit, which may exceed cpu_set_t's 1024 CPUs:
  // a mask too small is refused with EINVAL, so a larger one is tried.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 22); cpus *= 2) {
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
    std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(cpus), free_set);
    if (!set) return std::nullopt;
    if (::sched_getaffinity(0, size, set.get()) == 0) {
      const int count = CPU_COUNT_S(size, set.get());
      if (count > 0) return static_cast<unsigned>(count);
      return std::nullopt;
    }
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint64_t> number(std::string_view text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// The next line of `text` from `at` on, without its newline.
std::optional<std::string_view> next_line(std::string_view text, size_t& at) {
  if (at >= text.size()) return std::nullopt;
  const size_t end = std::min(text.find('\n', at), text.size());
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < line.size();) {
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find(' ', start), line.size());
    out.push_back(line.substr(start, end - start));
    at = end;
  }
  return out;
}

// A path as mountinfo writes it: space, tab, newline and backslash as three octal digits
// after a backslash.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<ptrdiff_t>(i) + 1,
                    field.begin() + static_cast<ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// `path` below `base` as a relative path ("" for `base` itself); none when it is not below
// it or climbs out with "..".
std::optional<std::filesystem::path> below(const std::filesystem::path& path,
                                           const std::filesystem::path& base) {
  auto p = path.begin();
  for (const auto& part : base) {
    if (part.empty()) continue;  // a trailing separator: no component of `path` to match
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) {
    if (p->empty() || *p == "/" || *p == ".") continue;
    if (*p == "..") return std::nullopt;
    rest /= *p;
  }
  return rest;
}

}  // namespace

std::optional<unsigned> cpu_max_limit(std::string_view cpu_max) {
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' '))
    cpu_max.remove_suffix(1);
  const auto parts = fields(cpu_max);
  if (parts.size() != 2 || parts[0] == "max") return std::nullopt;
  const auto quota = number(parts[0]);
  const auto period = number(parts[1]);
  if (!quota || !period || *period == 0 || *quota == 0) return std::nullopt;
  const uint64_t cpus = *quota / *period + (*quota % *period != 0);
  return static_cast<unsigned>(std::min<uint64_t>(cpus, std::numeric_limits<unsigned>::max()));
}

std::optional<CgroupFolder> cgroup_folder(std::string_view mountinfo, std::string_view cgroups) {
  // The unified hierarchy's line is "0::PATH".
  std::optional<std::string_view> path;
  size_t at = 0;
  while (const auto line = next_line(cgroups, at)) {
    if (line->starts_with("0::")) path = line->substr(3);
  }
  if (!path || !path->starts_with('/')) return std::nullopt;

  // "ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS":
  // ROOT is the part of the hierarchy that the mount shows.
  at = 0;
  while (const auto line = next_line(mountinfo, at)) {
    const auto f = fields(*line);
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 4 || dash[1] != "cgroup2")
      continue;
    const auto rest = below(std::filesystem::path(std::string(*path)), unescape(f[3]));
    if (!rest) continue;
    const std::filesystem::path mount = unescape(f[4]);
    return CgroupFolder{mount, rest->empty() ? mount : mount / *rest};
  }
  return std::nullopt;
}

std::optional<unsigned> cgroup_cpu_limit(const CgroupFolder& where) {
  const auto rest = below(where.folder, where.mount);
  if (!rest) return std::nullopt;
  std::optional<unsigned> tightest;
  std::filesystem::path folder = where.mount;
  auto consider = [&tightest](const std::filesystem::path& at) {
    // A file that cannot be read sets no limit: the top of the hierarchy has none, and a
    // cgroup without the cpu controller enabled has no file.
    const auto text = read_file(at / "cpu.max");
    if (!text) return;
    const auto limit = cpu_max_limit(*text);
    if (limit && (!tightest || *limit < *tightest)) tightest = limit;
  };
  consider(folder);
  for (const auto& part : *rest) {
    folder /= part;
    consider(folder);
  }
  return tightest;
}

unsigned usable_cpus() {
  unsigned cpus = affinity_cpus().value_or(1);
  // Without /proc (or its files) only the mask counts.
  const auto mountinfo = read_file("/proc/self/mountinfo");
  const auto cgroups = read_file("/proc/self/cgroup");
  if (mountinfo && cgroups) {
    if (const auto where = cgroup_folder(*mountinfo, *cgroups)) {
      if (const auto limit = cgroup_cpu_limit(*where)) cpus = std::min(cpus, *limit);
    }
  }
  return std::max(cpus, 1u);
}

}  // namespace qv::common
