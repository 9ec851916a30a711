// The commands of the lobby connection: lobby_connect (a task), lobby_send, lobby_disconnect
// and lobby_is_connected. They reach the one connection slot, the LobbyConn the program
// registers at start-up, through the shared state.
#pragma once

#include <span>

#include "core/command.h"

namespace qv::lobby {

std::span<const core::Command> commands();

}  // namespace qv::lobby
