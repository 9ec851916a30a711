/*
 * Gathers the emulator's status and carries out the player's requests on top of the lookup,
 * memory-stick, ini and save modules. The executable leads to the memory-stick root, and the root
 * to the ini and save paths that are then checked. Failures travel as an EmulatorError, whose kind
 * selects the sentence shown. Both the status and the launch finish an interrupted save swap
 * before relying on the save.
 */
#include "ppsspp/emulator_control.h"

#include <algorithm>
#include <array>

#include "common/json_out.h"
#include "common/utf8.h"
#include "core/settings.h"
#include "ppsspp/console.h"
#include "ppsspp/disk.h"
#include "ppsspp/emulator.h"
#include "ppsspp/ini.h"
#include "ppsspp/memstick.h"
#include "ppsspp/savedata.h"
#include "ppsspp/savedata_control.h"
#include "ppsspp/text.h"

namespace qv::ppsspp {
namespace {

namespace fs = std::filesystem;

// The colon ties the match to the start of the port number, and it precedes the port in IPv4 and
// bracketed IPv6 addresses alike.
constexpr std::string_view kNetplayPortSuffix = ":27312";

// The error of `kind` that a system failure becomes.
auto system_failure(EmulatorError::Kind kind) {
  // The kind is captured by value because the lambda is used after this function has returned.
  return [kind](common::SystemError e) { return EmulatorError{kind, {}, e}; };
}

}  // namespace

std::string EmulatorError::text() const {
  // There is no default label, so compilers that check enum switches can point out a new Kind
  // without a sentence. The return below covers values outside the list.
  switch (kind) {
    case Kind::NoFileAt:
      return "There's no file at " + path + ".";
    case Kind::NotPpsspp:
      return path +
             " doesn't look like PPSSPP. Pick PPSSPPWindows64.exe or PPSSPPWindows.exe from the "
             "folder PPSSPP is installed in.";
    case Kind::ChoiceNotSaved:
      return "Couldn't save that: " + system.text();
    case Kind::NotRunYet:
      return "PPSSPP hasn't been run yet, so there's no configuration file to update.\nStart "
             "PPSSPP once and close it, then try again.\n(" +
             path + ")";
    case Kind::SettingsNotUpdated:
      return "Could not update PPSSPP's settings: " + system.text();
    case Kind::NotFound:
      return "Couldn't find PPSSPP. If it's installed somewhere unusual, use \"Locate PPSSPP\" "
             "on the main screen to point the launcher at it.";
    case Kind::NotStarted:
      return "Could not start PPSSPP: " + system.text();
  }
  return path;
}

nlohmann::ordered_json ppsspp_status_to_json(const PpssppStatus& s) {
  // ordered_json keeps insertion order, where plain json would sort the keys, so the order of
  // these lines is the order in the reply.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["installed"] = s.installed;
  out["executable"] = common::optional_text(s.executable);
  out["memstick"] = s.memstick;
  out["iniPath"] = s.ini_path;
  out["configured"] = s.configured;
  out["savedataPath"] = s.savedata_path;
  out["nickname"] = common::optional_text(s.nickname);
  out["settingsDrift"] = s.settings_drift;  // an array, empty included
  out["savedataInstalled"] = s.savedata_installed;
  out["memstickConfirmed"] = s.memstick_confirmed;
  out["executableChosen"] = s.executable_chosen;
  return out;
}

nlohmann::ordered_json game_state_to_json(const GameState& g) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["running"] = g.running;
  out["inSession"] = g.in_session;
  return out;
}

PpssppStatus ppsspp_status() {
  finish_interrupted_save_swap();  // the status tells whether the save is there
  // One read of the settings serves both the lookup and "executableChosen".
  const auto chosen = core::load_state().ppsspp_exe;
  const auto exe = find_ppsspp(chosen);
  // The lookup takes the optional as it is, so a memory-stick root is reported even when no
  // executable was found.
  const auto stick = find_memstick(exe);
  const auto paths = memstick_paths_at(stick.root);

  PpssppStatus s;
  s.installed = exe.has_value();
  if (exe) s.executable = core::path_text(*exe);
  s.memstick = core::path_text(paths.root);
  s.ini_path = core::path_text(paths.ini);
  s.configured = is_file(paths.ini);
  s.savedata_path = core::path_text(paths.savedata);
  // Without an ini file both fields stay empty, so an empty settings_drift means that the settings
  // match just when configured is true.
  if (s.configured) {
    s.nickname = ini_get(paths.ini, "SystemParam", "NickName");
    s.settings_drift = missing_netplay_settings(paths.ini);
  }
  s.savedata_installed = missing_save_files(join(paths.savedata, kSaveFolderName)).empty();
  s.memstick_confirmed = stick.source != MemstickSource::Default;
  // This does not say that the choice is the executable in use: if the chosen file was deleted and
  // the program folders supply another, the flag is still true.
  s.executable_chosen = chosen.has_value() && s.installed;
  return s;
}

Result<PpssppStatus, EmulatorError> set_ppsspp_path(const std::optional<std::string>& path) {
  using Kind = EmulatorError::Kind;
  // Stays empty for an absent or blank path, and storing it empty is what clears the choice.
  std::optional<std::string> choice;
  if (path && !common::trim_white_space(*path).empty()) {
    const fs::path exe(*path);
    // Both checks come before the record is touched, so a refused path leaves the old choice in
    // place. A missing file is reported as NoFileAt whatever its name.
    if (!is_file(exe)) return Err{EmulatorError{Kind::NoFileAt, *path}};
    if (!is_ppsspp_exe(exe))
      return Err{EmulatorError{Kind::NotPpsspp, core::path_text(exe.filename())}};
    choice = *path;
  }
  TRY_MAP(core::update_state([&](core::LauncherState& state) {
            state.ppsspp_exe = choice;
            return true;
          }),
          system_failure(Kind::ChoiceNotSaved));
  return ppsspp_status();
}

Result<std::vector<std::string>, EmulatorError> configure_ppsspp(std::string_view nickname) {
  using Kind = EmulatorError::Kind;
  const auto paths = memstick_paths();
  if (!is_file(paths.ini)) return Err{EmulatorError{Kind::NotRunYet, core::path_text(paths.ini)}};
  // The nickname may be passed raw: apply_netplay_settings drops line breaks, "=" and square
  // brackets, and uses "Player" if nothing is left. "[A=b]" is stored as "Ab".
  TRY_MAP(apply_netplay_settings(paths.ini, nickname), system_failure(Kind::SettingsNotUpdated));
  // Reads the file again, so the answer reflects what is on disk and not what the merge intended.
  return missing_netplay_settings(paths.ini);
}

Status<EmulatorError> launch_ppsspp(const std::optional<std::string>& iso_path) {
  using Kind = EmulatorError::Kind;
  const auto exe = find_ppsspp();
  // Leaves before the save swap is touched when there is nothing to start.
  if (!exe) return Err{EmulatorError{Kind::NotFound}};
  finish_interrupted_save_swap();  // the game must find one whole save
  std::vector<std::string> args;
  if (iso_path && !iso_path->empty()) args.push_back(*iso_path);
  TRY_MAP(start_detached(*exe, args), system_failure(Kind::NotStarted));
  return Ok{};
}

bool in_netplay_session(std::string_view netstat_output, const std::vector<std::string>& pids) {
  for (auto line : split_lines(netstat_output)) {
    if (line.find("ESTABLISHED") == std::string_view::npos) continue;
    // Proto, local address, foreign address, state, owning process id.
    const auto words = split_words(line);
    // The indexes 2 and 4 below need five words. A line of TCP, local address, foreign address
    // ending in :27312, ESTABLISHED and 4312 counts when pids holds "4312"; the ids are compared
    // as text.
    if (words.size() < 5) continue;
    const std::string_view foreign = words[2];
    if (foreign.size() < 6 || !foreign.ends_with(kNetplayPortSuffix)) continue;
    if (std::find(pids.begin(), pids.end(), words[4]) != pids.end()) return true;
  }
  return false;
}

GameState probe_game_state() {
  // One snapshot of process ids serves both answers, so in_session can be true only when running
  // is.
  const auto pids = ppsspp_pids();
  GameState g;
  g.running = !pids.empty();
  if (!g.running) return g;
  // The n keeps ports numeric, and the o adds the process id as the fifth word; in_netplay_session
  // depends on both.
  const std::array<std::string, 1> args{"-ano"};
  // If netstat fails, the emulator is still reported as running, with in_session left false.
  if (auto output = run_hidden("netstat", args)) g.in_session = in_netplay_session(*output, pids);
  return g;
}

}  // namespace qv::ppsspp
