// Commands of the application core: the settings record and the window.
#include "core/core_commands.h"

#include "core/settings.h"
#include "core/window_commands.h"

namespace qv::core {
namespace {

Handled cmd_quit_app(const Args&, CommandContext& ctx) {
  quit_app(ctx.app);
  return Reply::null();
}

// A missing or malformed file still gives a successful reply, with every field null, since
// load_state falls back to the default record.
Handled cmd_get_state(const Args&, CommandContext&) {
  return Reply{true, launcher_state_to_json(load_state())};
}

// The argument is decoded before anything is saved, so a bad record leaves the stored file as it
// was.
Handled cmd_set_state(const Args& args, CommandContext&) {
  const LauncherState next = TRY(args.settings_record("next"));
  TRY_MAP(save_state(next),
          [](const common::SystemError& e) { return "Could not save settings: " + e.text(); });
  return Reply::null();
}

Handled cmd_flash_window(const Args& args, CommandContext& ctx) {
  flash_window(ctx.app, TRY(args.flag("on")));
  return Reply::null();
}

// All rows run in order, so a get_state that arrives after a set_state reads what that one saved.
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
