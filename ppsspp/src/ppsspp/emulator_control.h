// What the page learns about and asks of the emulator: where PPSSPP and its memory stick are
// and whether the online settings and the save data are in place, the player's own choice of
// executable, merging the online settings and nickname into ppsspp.ini, starting the game,
// and whether the emulator runs and is in a netplay session. Nothing is kept between calls:
// every call looks at the disk, the registry and the process list afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::ppsspp {

// The emulator's status for the page. Paths are their lossy UTF-8 text.
struct PpssppStatus {
  bool installed = false;                   // `find_ppsspp` found an executable
  std::optional<std::string> executable;    // that executable
  std::string memstick;                     // the memory-stick root
  std::string ini_path;                     // its ppsspp.ini
  bool configured = false;                  // ppsspp.ini is a file
  std::string savedata_path;                // its PSP\SAVEDATA
  std::optional<std::string> nickname;      // [SystemParam] NickName, when configured
  std::vector<std::string> settings_drift;  // netplay keys still differing, when configured
  bool savedata_installed = false;          // the four save files are installed
  bool memstick_confirmed = false;          // the root was found, not guessed
  bool executable_chosen = false;           // a chosen path is stored and an emulator found
};

// Whether an emulator process runs, and whether one holds an established connection to the
// netplay port.
struct GameState {
  bool running = false;
  bool in_session = false;
};

// Why choosing, configuring or starting the emulator failed.
struct EmulatorError {
  enum class Kind {
    NoFileAt,            // path: the chosen path as given
    NotPpsspp,           // path: the chosen file's name
    ChoiceNotSaved,      // system: why the settings record was not written
    NotRunYet,           // path: the ppsspp.ini that is missing
    SettingsNotUpdated,  // system: why ppsspp.ini was not rewritten
    NotFound,            // no emulator to start
    NotStarted,          // system: why it did not start
  };
  Kind kind;
  std::string path;
  common::SystemError system;

  // The sentence the player reads; the commands reply with it unchanged.
  std::string text() const;
};

// The reply forms, keys in the order the page expects.
nlohmann::ordered_json ppsspp_status_to_json(const PpssppStatus& status);
nlohmann::ordered_json game_state_to_json(const GameState& state);

// All of these: any thread, normally the one that runs the in-order commands; they block while
// console programs run.

// Never fails.
PpssppStatus ppsspp_status();

// Stores `path` as the player's chosen executable after checking that it is a file named like
// the emulator, or clears the choice when `path` is absent or blank. The fresh status, or
// NoFileAt, NotPpsspp or ChoiceNotSaved (the record is then unchanged).
Result<PpssppStatus, EmulatorError> set_ppsspp_path(const std::optional<std::string>& path);

// Merges the netplay settings and `nickname` into the existing ppsspp.ini (the emulator writes
// it on its first run; the launcher never creates it). The keys that still differ after the
// merge, or NotRunYet or SettingsNotUpdated.
Result<std::vector<std::string>, EmulatorError> configure_ppsspp(std::string_view nickname);

// Starts the emulator with `iso_path` as its only argument (none when absent or empty) and
// does not wait for it. NotFound when no emulator is found, NotStarted when it cannot start.
Status<EmulatorError> launch_ppsspp(const std::optional<std::string>& iso_path);

// Never fails; runs "netstat" only when an emulator runs.
GameState probe_game_state();

// Whether the printout of "netstat -ano" shows an ESTABLISHED connection to remote port
// 27312 owned by one of `pids`.
bool in_netplay_session(std::string_view netstat_output, const std::vector<std::string>& pids);

}  // namespace qv::ppsspp
