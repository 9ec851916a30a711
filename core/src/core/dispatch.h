// The page's requests for the program's own commands: the table of every command, composed at
// start-up from the subsystems' parts, and the one entry point that answers each request.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/command.h"

namespace qv::core {

// The commands of every subsystem, each selected by its exact name. Built once at start-up and
// only read afterwards, from any thread.
class CommandTable {
 public:
  // Start-up. Every row of `parts`, in order. Fails with "two commands are named `{}`" at the
  // first name that a row shares with an earlier one: selection by name could reach only one.
  static Result<CommandTable, std::string> compose(
      std::initializer_list<std::span<const Command>> parts);

  // The command of that exact name, or null.
  const Command* find(std::string_view name) const;

  std::span<const Command> commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// The thread that delivers the requests, in arrival order. Selects the command by its exact
// name in `table`. In-order commands go to `ctx.run_in_order` (or run to completion here when it is
// empty); task commands are moved to a background thread (common/background.h) and reply
// from there; `ctx` must outlive them.
// Every accepted request is answered exactly once. Returns false, without answering, when the
// name is no command's: the caller then answers "Command {} not found".
bool dispatch_command(const CommandTable& table, Request request, CommandContext& ctx);

// "Command NAME not found".
std::string command_not_found(std::string_view name);

}  // namespace qv::core
