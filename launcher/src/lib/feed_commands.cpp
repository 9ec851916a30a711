// Commands of the release feed, downloads and self-update.
#include "feed/stats.h"
#include "feed/update_check.h"
#include "lib/command.h"

namespace qv::launcher {
namespace {

Reply cmd_record_save_reset_if_current(const Args&, CommandContext& ctx) {
  auto recorded = feed::record_save_reset_if_current(ctx.config);
  if (!recorded) return Reply::failure(recorded.error());
  return Reply::value(*recorded);
}

Reply cmd_check_for_update(const Args&, CommandContext& ctx) {
  auto info = feed::check_for_update(ctx.config, ctx.app.version());
  if (!info) return Reply::failure(info.error());
  return Reply::value(feed::update_info_json(*info));
}

Reply cmd_fetch_stats(const Args&, CommandContext& ctx) {
  auto text = feed::fetch_stats(ctx.config);
  if (!text) return Reply::failure(text.error());
  return Reply::value(*text);
}

constexpr Command kCommands[] = {
    {"record_save_reset_if_current", Runs::Task, cmd_record_save_reset_if_current},
    {"check_for_update", Runs::Task, cmd_check_for_update},
    {"fetch_stats", Runs::Task, cmd_fetch_stats},
};

}  // namespace

std::span<const Command> feed_commands() {
  return kCommands;
}

}  // namespace qv::launcher
