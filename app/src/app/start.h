// Start-up: turns the program into a running window. `run` makes the one lobby slot, composes
// the command table over it (two commands of one name fail start-up), sets up the shell (the
// opener, dialog and notification plug-ins, the command handler over the table), builds the
// application context on a thread of its own and hands control to the window's event loop,
// which ends the process: 0 on quitting or closing the window, 101 when start-up fails.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "context/app_context.h"
#include "shell/shell.h"

namespace qv::app {

inline constexpr int kStartFailureExitCode = 101;

// Builds the application context, or says why it could not.
using ContextBuilder = std::function<Result<ui::AppContext, std::string>()>;

struct StartOptions {
  ContextBuilder build_context;
  std::vector<shell::Plugin> extra_plugins;  // after the standard ones
};

// Main thread. The program's start-up; never returns.
[[noreturn]] void run();

// Main thread. Start-up with another context builder or extra plug-ins (the test host's way
// in); never returns.
[[noreturn]] void run_with(StartOptions options);

}  // namespace qv::app
