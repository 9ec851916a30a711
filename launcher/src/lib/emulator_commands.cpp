// Commands of the emulator and save data.
#include "lib/command.h"

namespace qv::launcher {

std::span<const Command> emulator_commands() {
  return {};
}

}  // namespace qv::launcher
