#include "lib/dispatch.h"

#include <array>
#include <exception>

#include "lib/runtime.h"

namespace qv::launcher {
namespace {

using TablePart = std::span<const Command> (*)();
constexpr std::array<TablePart, 5> kTable = {core_commands, image_commands, emulator_commands,
                                             feed_commands, lobby_commands};

// Runs one command and words its reply; anything a library throws becomes a failure text
// instead of ending the program.
Reply run(const Command& command, const Request& request, CommandContext& ctx) {
  try {
    return command.handle(Args(command.name, request.args, request.bytes_payload), ctx);
  } catch (const std::exception& e) {
    return Reply::failure(e.what());
  } catch (...) {
    return Reply::failure("internal error in command " + std::string(command.name));
  }
}

}  // namespace

const Command* find_command(std::string_view name) {
  for (auto part : kTable) {
    for (const auto& command : part()) {
      if (command.name == name) return &command;
    }
  }
  return nullptr;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool dispatch_command(Request request, CommandContext& ctx) {
  const Command* command = find_command(request.name);
  if (!command) return false;
  if (command->runs == Runs::Main) {
    if (!ctx.run_main) {
      request.respond(run(*command, request, ctx));
      return true;
    }
    ctx.run_main([command, request = std::move(request), &ctx]() {
      request.respond(run(*command, request, ctx));
    });
    return true;
  }
  // Task handlers block (network transfers, console programs): they run on the runtime's
  // blocking side, never on the workers that carry the lobby connection.
  spawn_blocking([command, request = std::move(request), &ctx]() {
    request.respond(run(*command, request, ctx));
  });
  return true;
}

}  // namespace qv::launcher
