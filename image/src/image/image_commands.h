// The commands of the disc image and patching: verify_iso, scan_for_isos, read_patch,
// patch_game and suggest_output_path. All are in-order commands.
#pragma once

#include <span>

#include "core/command.h"

namespace qv::image {

std::span<const core::Command> commands();

}  // namespace qv::image
