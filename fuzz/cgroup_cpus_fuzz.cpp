// The texts the CPU count reads from the system: a "cpu.max" file, and the process's mount and
// cgroup lists. Input: the mount list, a NUL, the cgroup list (the whole input is also read as
// a cpu.max text). Whatever the bytes: a limit is at least one CPU, and a cgroup folder found
// lies at or below the mount that holds it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/cpus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::common;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto limit = cpu_max_limit(text); limit && *limit < 1) __builtin_trap();

  const size_t nul = text.find('\0');
  const std::string_view mountinfo = text.substr(0, nul);
  const std::string_view cgroups = nul == std::string_view::npos ? "" : text.substr(nul + 1);
  if (const auto where = cgroup_folder(mountinfo, cgroups)) {
    // The folder is the mount followed by plain names only.
    auto m = where->mount.begin();
    auto f = where->folder.begin();
    for (; m != where->mount.end(); ++m, ++f) {
      if (m->empty()) break;  // a trailing separator
      if (f == where->folder.end() || *f != *m) __builtin_trap();
    }
    for (; f != where->folder.end(); ++f) {
      if (*f == ".." || *f == ".") __builtin_trap();
    }
  }
  return 0;
}
