// The commands of the lobby connection: lobby_connect (a task), lobby_send, lobby_disconnect
// and lobby_is_connected, each bound to the one connection slot that start-up makes.
#pragma once

#include <array>

#include "core/command.h"
#include "lobby/lobby_conn.h"

namespace qv::lobby {

// Start-up. The rows of the lobby's commands, working on `conn`, which must outlive them.
std::array<core::Command, 4> commands(LobbyConn& conn);

}  // namespace qv::lobby
