// The program's command table: the commands of every subsystem, composed once at start-up by
// the window and by the headless driver alike.
#pragma once

#include <string>

#include "common/result.h"
#include "core/dispatch.h"
#include "lobby/lobby_conn.h"

namespace qv::app {

// Start-up. The core's, the image's, the emulator's, the release feed's and the lobby's
// commands, in that order, the lobby's working on `conn` (the one slot, which must outlive the
// table); fails when two share a name (CommandTable::compose).
Result<core::CommandTable, std::string> launcher_commands(lobby::LobbyConn& conn);

// Start-up, before the first command: finishes or undoes what a run of the launcher cut off
// half-way left recorded (a swap of the installed save). The window and the headless driver
// alike.
void repair_interrupted_writes();

}  // namespace qv::app
