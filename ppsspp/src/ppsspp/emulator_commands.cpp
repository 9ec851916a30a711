// Commands of the emulator and save data. The workers live in ppsspp/; each row decodes the
// arguments in order and words the worker's result as the reply.
#include "ppsspp/emulator_commands.h"

#include "ppsspp/disk.h"
#include "ppsspp/emulator_control.h"
#include "ppsspp/savedata.h"
#include "ppsspp/savedata_control.h"

namespace qv::ppsspp {
namespace {

using core::Args;
using core::Command;
using core::CommandContext;
using core::Reply;
using core::Runs;

namespace fs = std::filesystem;

Reply path_reply(const Result<fs::path, SaveError>& result) {
  if (!result) return Reply::failure(result.error().text());
  return Reply::value(core::path_text(*result));
}

Reply cmd_ppsspp_status(const Args&, CommandContext&) {
  return Reply::value(ppsspp::ppsspp_status_to_json(ppsspp::ppsspp_status()));
}

Reply cmd_set_ppsspp_path(const Args& args, CommandContext&) {
  auto path = args.text_or_null("path");
  if (!path) return Reply::failure(path.error());
  auto status = ppsspp::set_ppsspp_path(*path);
  if (!status) return Reply::failure(status.error().text());
  return Reply::value(ppsspp::ppsspp_status_to_json(*status));
}

Reply cmd_configure_ppsspp(const Args& args, CommandContext&) {
  auto nickname = args.text("nickname");
  if (!nickname) return Reply::failure(nickname.error());
  auto drift = ppsspp::configure_ppsspp(*nickname);
  if (!drift) return Reply::failure(drift.error().text());
  return Reply::value(*drift);
}

Reply cmd_launch_ppsspp(const Args& args, CommandContext&) {
  auto iso = args.text_or_null("isoPath");
  if (!iso) return Reply::failure(iso.error());
  if (auto started = ppsspp::launch_ppsspp(*iso); !started)
    return Reply::failure(started.error().text());
  return Reply::null();
}

Reply cmd_game_state(const Args&, CommandContext&) {
  return Reply::value(ppsspp::game_state_to_json(ppsspp::probe_game_state()));
}

Reply cmd_game_running(const Args&, CommandContext&) {
  return Reply::value(ppsspp::probe_game_state().running);
}

Reply cmd_check_savedata(const Args& args, CommandContext&) {
  auto source = args.text("sourceSavedata");
  if (!source) return Reply::failure(source.error());
  return Reply::value(ppsspp::save_data_state_name(ppsspp::check_savedata(*source)));
}

Reply cmd_install_savedata(const Args& args, CommandContext&) {
  auto source = args.text("sourceSavedata");
  if (!source) return Reply::failure(source.error());
  return path_reply(ppsspp::install_savedata(*source));
}

Reply cmd_find_savedata_dir(const Args& args, CommandContext&) {
  auto root = args.text("root");
  if (!root) return Reply::failure(root.error());
  const auto found = ppsspp::find_savedata_dir(*root);
  if (!found) return Reply::null();
  return Reply::value(core::path_text(*found));
}

Reply cmd_list_save_backups(const Args&, CommandContext&) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& backup : ppsspp::list_save_backups())
    list.push_back(ppsspp::save_backup_to_json(backup));
  return Reply::value(list);
}

Reply cmd_restore_save_backup(const Args& args, CommandContext&) {
  auto path = args.text("path");
  if (!path) return Reply::failure(path.error());
  return path_reply(ppsspp::restore_save_backup(*path));
}

Reply cmd_record_save_reset(const Args& args, CommandContext&) {
  auto version = args.text("version");
  if (!version) return Reply::failure(version.error());
  if (auto recorded = ppsspp::record_save_reset(*version); !recorded)
    return Reply::failure(recorded.error().text());
  return Reply::null();
}

const Command kCommands[] = {
    {"ppsspp_status", Runs::InOrder, cmd_ppsspp_status},
    {"set_ppsspp_path", Runs::InOrder, cmd_set_ppsspp_path},
    {"configure_ppsspp", Runs::InOrder, cmd_configure_ppsspp},
    {"launch_ppsspp", Runs::InOrder, cmd_launch_ppsspp},
    {"game_state", Runs::InOrder, cmd_game_state},
    {"game_running", Runs::InOrder, cmd_game_running},
    {"check_savedata", Runs::InOrder, cmd_check_savedata},
    {"install_savedata", Runs::InOrder, cmd_install_savedata},
    {"find_savedata_dir", Runs::InOrder, cmd_find_savedata_dir},
    {"list_save_backups", Runs::InOrder, cmd_list_save_backups},
    {"restore_save_backup", Runs::InOrder, cmd_restore_save_backup},
    {"record_save_reset", Runs::InOrder, cmd_record_save_reset},
};

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::ppsspp
