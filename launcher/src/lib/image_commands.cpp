// Commands of the disc image and patching.
#include "lib/command.h"

namespace qv::launcher {

std::span<const Command> image_commands() {
  return {};
}

}  // namespace qv::launcher
