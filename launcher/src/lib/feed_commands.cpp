// Commands of the release feed, downloads and self-update.
#include "lib/command.h"

namespace qv::launcher {

std::span<const Command> feed_commands() {
  return {};
}

}  // namespace qv::launcher
