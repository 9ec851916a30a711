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

using core::Args;
using core::Command;
using core::CommandContext;
using core::Reply;
using core::Runs;

Reply cmd_record_save_reset_if_current(const Args&, CommandContext& ctx) {
  auto recorded = feed::record_save_reset_if_current(ctx.config);
  if (!recorded) return Reply::failure(recorded.error().text());
  return Reply::value(*recorded);
}

Reply cmd_check_for_update(const Args&, CommandContext& ctx) {
  auto info = feed::check_for_update(ctx.config, ctx.app.version());
  if (!info) return Reply::failure(info.error().text());
  return Reply::value(feed::update_info_to_json(*info));
}

Reply cmd_fetch_stats(const Args&, CommandContext& ctx) {
  auto text = feed::fetch_stats(ctx.config);
  if (!text) return Reply::failure(text.error().text());
  return Reply::value(*text);
}

Reply cmd_download_patch_package(const Args&, CommandContext& ctx) {
  auto package = feed::download_patch_package(ctx.config);
  if (!package) return Reply::failure(package.error().text());
  return Reply::value(feed::package_info_to_json(*package));
}

Reply cmd_ensure_ppsspp(const Args&, CommandContext& ctx) {
  auto install = feed::ensure_ppsspp(ctx.config);
  if (!install) return Reply::failure(install.error().text());
  return Reply::value(feed::ppsspp_install_to_json(*install));
}

Reply cmd_download_launcher_update(const Args&, CommandContext& ctx) {
  auto path = feed::download_launcher_update(ctx.config, ctx.app.version());
  if (!path) return Reply::failure(path.error().text());
  return Reply::value(*path);
}

Reply cmd_apply_launcher_update(const Args& args, CommandContext& ctx) {
  auto installer = args.text("installer");
  if (!installer) return Reply::failure(installer.error());
  if (auto started = feed::start_launcher_update(*installer); !started)
    return Reply::failure(started.error().text());
  quit_app(ctx.app);  // the installer replaces the program once it has ended
  return Reply::null();
}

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

std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::feed
