// Commands of the lobby connection.
#include "lib/command.h"

namespace qv::launcher {

std::span<const Command> lobby_commands() {
  return {};
}

}  // namespace qv::launcher
