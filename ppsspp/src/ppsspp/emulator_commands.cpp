// Commands of the emulator and save data. The workers live in ppsspp/; each row decodes the
// arguments in order and words the worker's result as the reply.
#include "ppsspp/emulator_commands.h"

#include "ppsspp/disk.h"
#include "ppsspp/emulator_control.h"
#include "ppsspp/savedata.h"
#include "ppsspp/savedata_control.h"

namespace qv::ppsspp {
namespace {

using namespace core;  // the command interface (core/command.h)

namespace fs = std::filesystem;

// Shared by the commands that install and restore a save: a failure leaves here as its
// failure_text, a success as the path's text.
Handled path_reply(const Result<fs::path, SaveError>& result) {
  return Reply::value(core::path_text(TRY_MAP(result, failure_text)));
}

// There is no failure to map: what cannot be found shows up as fields of the status.
Handled cmd_ppsspp_status(const Args&, CommandContext&) {
  return Reply::value(ppsspp::ppsspp_status_to_json(ppsspp::ppsspp_status()));
}

Handled cmd_set_ppsspp_path(const Args& args, CommandContext&) {
  const std::optional<std::string> path = TRY(args.text_or_null("path"));
  // A null or blank path is a valid request that clears the stored choice. The reply carries the
  // status read after the change, so the page need not ask again.
  const auto status = TRY_MAP(ppsspp::set_ppsspp_path(path), failure_text);
  return Reply::value(ppsspp::ppsspp_status_to_json(status));
}

Handled cmd_configure_ppsspp(const Args& args, CommandContext&) {
  const std::string nickname = TRY(args.text("nickname"));
  // The reply lists the netplay keys that still differ, so an empty array means they all match.
  // The nickname is not part of that comparison.
  return Reply::value(TRY_MAP(ppsspp::configure_ppsspp(nickname), failure_text));
}

Handled cmd_launch_ppsspp(const Args& args, CommandContext&) {
  const std::optional<std::string> iso = TRY(args.text_or_null("isoPath"));
  TRY_MAP(ppsspp::launch_ppsspp(iso), failure_text);
  // Null tells the page that the process was started, not that the game has finished loading.
  return Reply::null();
}

Handled cmd_game_state(const Args&, CommandContext&) {
  return Reply::value(ppsspp::game_state_to_json(ppsspp::probe_game_state()));
}

Handled cmd_game_running(const Args&, CommandContext&) {
  // This runs the whole probe, including netstat while an emulator runs, and drops the session
  // half of the answer.
  return Reply::value(ppsspp::probe_game_state().running);
}

Handled cmd_check_savedata(const Args& args, CommandContext&) {
  const std::string source = TRY(args.text("sourceSavedata"));
  return Reply::value(ppsspp::save_data_state_name(ppsspp::check_savedata(source)));
}

Handled cmd_install_savedata(const Args& args, CommandContext&) {
  const std::string source = TRY(args.text("sourceSavedata"));
  return path_reply(ppsspp::install_savedata(source));
}

Handled cmd_find_savedata_dir(const Args& args, CommandContext&) {
  const std::string root = TRY(args.text("root"));
  const auto found = ppsspp::find_savedata_dir(root);
  // Finding no save folder is an ordinary answer, sent as null and not as an error.
  if (!found) return Reply::null();
  return Reply::value(core::path_text(*found));
}

Handled cmd_list_save_backups(const Args&, CommandContext&) {
  // Created as an array on purpose: a default json value is null, and the page would get null
  // instead of [] when there are no backups.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& backup : ppsspp::list_save_backups())
    list.push_back(ppsspp::save_backup_to_json(backup));
  return Reply::value(list);
}

Handled cmd_restore_save_backup(const Args& args, CommandContext&) {
  const std::string path = TRY(args.text("path"));
  return path_reply(ppsspp::restore_save_backup(path));
}

Handled cmd_record_save_reset(const Args& args, CommandContext&) {
  const std::string version = TRY(args.text("version"));
  TRY_MAP(ppsspp::record_save_reset(version), failure_text);
  return Reply::null();
}

// The strings are the names the page calls, so renaming one breaks its callers. Even the status
// query runs in order, because it finishes an interrupted save swap before it looks and is
// therefore more than a read.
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

// The span points at a static array, so it stays valid for the life of the program.
std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::ppsspp
