// The one entry point of the page's requests for the program's own commands.
#pragma once

#include "lib/command.h"

namespace qv::launcher {

// The thread that delivers the requests, in arrival order. Selects the command by its exact
// name. Main commands go to `ctx.run_main` (or run to completion here when it is empty); task
// commands are moved into a detached task on the shared runtime (its blocking side) and reply
// from there.
// Every accepted request is answered exactly once. Returns false, without answering, when the
// name is no command's: the caller then answers "Command {} not found".
bool dispatch_command(Request request, CommandContext& ctx);

// "Command NAME not found".
std::string command_not_found(std::string_view name);

// The command of that exact name, or null.
const Command* find_command(std::string_view name);

}  // namespace qv::launcher
