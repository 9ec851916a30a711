// Commands of the release feed, downloads and self-update.
#include "feed/feed_commands.h"

#include "core/window_commands.h"
#include "feed/emulator_installer.h"
#include "feed/package.h"
#include "feed/self_update.h"
#include "feed/stats.h"
#include "feed/update_check.h"

namespace qv::feed {
namespace {

using namespace core;  // the command interface (core/command.h)

Handled cmd_record_save_reset_if_current(const Args&, CommandContext& ctx) {
  // TRY_MAP ends the command on a failure, with failure_text's wording as the error, so
  // Reply::value only receives a success. The other commands here rely on the same early return.
  return Reply::value(TRY_MAP(feed::record_save_reset_if_current(ctx.config), failure_text));
}

Handled cmd_check_for_update(const Args&, CommandContext& ctx) {
  // The running program's version comes from the app, not from the page's arguments, so the page
  // cannot influence what the published one is compared with.
  const auto info = TRY_MAP(feed::check_for_update(ctx.config, ctx.app.version()), failure_text);
  return Reply::value(feed::update_info_to_json(info));
}

Handled cmd_fetch_stats(const Args&, CommandContext& ctx) {
  return Reply::value(TRY_MAP(feed::fetch_stats(ctx.config), failure_text));
}

Handled cmd_download_patch_package(const Args&, CommandContext& ctx) {
  const auto package = TRY_MAP(feed::download_patch_package(ctx.config), failure_text);
  return Reply::value(feed::package_info_to_json(package));
}

Handled cmd_ensure_ppsspp(const Args&, CommandContext& ctx) {
  const auto install = TRY_MAP(feed::ensure_ppsspp(ctx.config), failure_text);
  return Reply::value(feed::ppsspp_install_to_json(install));
}

Handled cmd_download_launcher_update(const Args&, CommandContext& ctx) {
  return Reply::value(
      TRY_MAP(feed::download_launcher_update(ctx.config, ctx.app.version()), failure_text));
}

// The steps must keep this order: a missing argument or a failed start returns before quit_app, so
// the player keeps a running program and sees the error.
Handled cmd_apply_launcher_update(const Args& args, CommandContext& ctx) {
  const std::string installer = TRY(args.text("installer"));
  TRY_MAP(feed::start_launcher_update(installer), failure_text);
  quit_app(ctx.app);  // the installer replaces the program once it has ended
  return Reply::null();
}

// Commands marked Task wait on work such as network requests, which block their thread. The apply
// command ends the program, and is the one entry marked InOrder.
const Command kCommands[] = {
    {"record_save_reset_if_current", Runs::Task, cmd_record_save_reset_if_current},
    {"check_for_update", Runs::Task, cmd_check_for_update},
    {"fetch_stats", Runs::Task, cmd_fetch_stats},
    {"download_patch_package", Runs::Task, cmd_download_patch_package},
    {"ensure_ppsspp", Runs::Task, cmd_ensure_ppsspp},
    {"download_launcher_update", Runs::Task, cmd_download_launcher_update},
    {"apply_launcher_update", Runs::InOrder, cmd_apply_launcher_update},
};

}  // namespace

// The span views a static array, so callers may keep it for the life of the program.
std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::feed
