/*
 * Joins the subsystems' command lists into one table and passes start-up repair on to the emulator
 * code. Neither function keeps state, and only the lobby's commands are handed the connection.
 */
#include "app/launcher_commands.h"

#include "core/core_commands.h"
#include "feed/feed_commands.h"
#include "image/image_commands.h"
#include "lobby/lobby_commands.h"
#include "ppsspp/emulator_commands.h"
#include "ppsspp/savedata_control.h"

namespace qv::app {

Result<core::CommandTable, std::string> launcher_commands(lobby::LobbyConn& conn) {
  return core::CommandTable::compose({core::commands(), image::commands(), ppsspp::commands(),
                                      feed::commands(), lobby::commands(conn)});
}

void repair_interrupted_writes() {
  ppsspp::finish_interrupted_save_swap();
}

}  // namespace qv::app
