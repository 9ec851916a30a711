#include "core/dispatch.h"

#include <exception>
#include <functional>
#include <utility>

#include "common/background.h"

namespace qv::core {
namespace {

// Runs one command and words its reply: a failure text the handler gives back, and anything a
// library throws, becomes a failure reply instead of ending the program.
Reply run(const Command& command, const Request& request, CommandContext& ctx) {
  try {
    Handled handled = command.handle(Args(command.name, request.args, request.bytes_payload), ctx);
    if (!handled) return Reply::failure(std::move(handled).error());
    return std::move(handled).value();
  } catch (const std::exception& e) {
    return Reply::failure(e.what());
  } catch (...) {
    return Reply::failure("internal error in command " + std::string(command.name));
  }
}

}  // namespace

Result<CommandTable, std::string> CommandTable::compose(
    std::initializer_list<std::span<const Command>> parts) {
  CommandTable table;
  for (const auto part : parts) {
    for (const Command& command : part) {
      if (table.find(command.name))
        return Err{"two commands are named `" + std::string(command.name) + "`"};
      table.commands_.push_back(command);
    }
  }
  return table;
}

const Command* CommandTable::find(std::string_view name) const {
  for (const auto& command : commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool dispatch_command(const CommandTable& table, Request request, CommandContext& ctx) {
  const Command* found = table.find(request.name);
  if (!found) return false;
  // The request keeps its own copy of the row: its name is static text and what its handler
  // holds outlives every request, so the command outlives the table.
  const Command command = *found;
  if (command.runs == Runs::InOrder) {
    if (!ctx.run_in_order) {
      request.respond(run(command, request, ctx));
      return true;
    }
    ctx.run_in_order([command, request = std::move(request), &ctx]() {
      request.respond(run(command, request, ctx));
    });
    return true;
  }
  // Task handlers block (network transfers, console programs, a name lookup), some for
  // minutes: each runs on a background thread, never on the runtime's workers that carry the
  // lobby connection, and never behind another task. With no thread to be had it runs here,
  // so the request is still answered.
  std::function<void()> task = [command, request = std::move(request), &ctx]() {
    request.respond(run(command, request, ctx));
  };
  if (!common::run_in_background(std::move(task))) task();
  return true;
}

}  // namespace qv::core
