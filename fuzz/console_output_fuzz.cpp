// What Windows' console programs print, as the emulator module reads it: the bytes are decoded
// as run_hidden decodes them, then read as the printout of "reg query", "tasklist", "netstat
// -ano" and the process query of "powershell". Whatever they print, each reader gives an
// answer taken from the printout or none, and never more than the printout holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "ppsspp/console.h"
#include "ppsspp/emulator_control.h"

namespace {

using namespace qv::ppsspp;
namespace common = qv::common;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// No character of `word` has the White_Space property.
bool holds_no_white_space(std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    if (common::white_space_length(word, i) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string printout =
      common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  check(common::is_valid_utf8(printout));

  for (std::string_view name : {"DisplayIcon", "InstallLocation", "displayicon"}) {
    if (auto value = reg_value_from_output(printout, name)) {
      check(!value->empty() && printout.find(*value) != std::string::npos);
      check(common::trim_white_space(*value) == *value);
    }
  }

  std::vector<std::string> pids;
  for (std::string_view exe : {"PPSSPPWindows64.exe", "PPSSPPWindows.exe"}) {
    for (auto& pid : pids_from_tasklist(printout, exe)) {
      check(!pid.empty() && printout.find(pid) != std::string::npos);
      check(holds_no_white_space(pid));
      pids.push_back(std::move(pid));
    }
  }

  check(!in_netplay_session(printout, {}));
  const bool in_session = in_netplay_session(printout, pids);
  if (in_session) check(printout.find("ESTABLISHED") != std::string::npos);

  // The process query prints one path; blanks and line ends around it are not part of it.
  const std::string_view path = common::trim_white_space(printout);
  check(printout.find(path) != std::string::npos);
  return 0;
}
