// Commands of the application core: the settings record and the window.
#include "core/core_commands.h"

#include "core/settings.h"
#include "core/window_commands.h"

namespace qv::core {
namespace {

Reply cmd_quit_app(const Args&, CommandContext& ctx) {
  quit_app(ctx.app);
  return Reply::null();
}

Reply cmd_get_state(const Args&, CommandContext&) {
  return Reply{true, launcher_state_to_json(load_state())};
}

Reply cmd_set_state(const Args& args, CommandContext&) {
  auto next = args.settings_record("next");
  if (!next) return Reply::failure(next.error());
  if (auto saved = save_state(*next); !saved)
    return Reply::failure("Could not save settings: " + saved.error().text());
  return Reply::null();
}

Reply cmd_flash_window(const Args& args, CommandContext& ctx) {
  auto on = args.flag("on");
  if (!on) return Reply::failure(on.error());
  flash_window(ctx.app, *on);
  return Reply::null();
}

const Command kCommands[] = {
    {"quit_app", Runs::InOrder, cmd_quit_app},
    {"get_state", Runs::InOrder, cmd_get_state},
    {"set_state", Runs::InOrder, cmd_set_state},
    {"flash_window", Runs::InOrder, cmd_flash_window},
};

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::core
