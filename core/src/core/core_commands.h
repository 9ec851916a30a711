// The application core's commands: quit_app, get_state, set_state and flash_window.
#pragma once

#include <span>

#include "core/command.h"

namespace qv::core {

std::span<const core::Command> commands();

}  // namespace qv::core
