// Commands of the lobby connection.
#include "lobby/lobby_commands.h"

#include <string_view>

#include "common/json_out.h"
#include "lobby/connect.h"
#include "lobby/lobby_conn.h"
#include "ppsspp/memstick.h"

namespace qv::lobby {
namespace {

using namespace core;  // the command interface (core/command.h)

// A task: runs on a background thread of its own, which it blocks while the memory stick is
// located, the host name looked up and the connection opened.
Handled cmd_lobby_connect(const Args& args, CommandContext& ctx, LobbyConn& conn) {
  const std::string address = TRY(args.text("address"));
  const std::optional<std::string> nickname = TRY(args.text_or_null("nickname"));

  const auto who = hello_identity(nickname, ppsspp::memstick_paths().ini);
  TRY(lobby_connect(ctx.app, conn, address, who, system_resolver()));
  return Reply::null();
}

// The page's message goes out as one line of compact JSON, keys sorted by bytes at every
// depth; JSON escapes keep any line break inside a string off the wire.
Handled cmd_lobby_send(const Args& args, CommandContext&, LobbyConn& conn) {
  const nlohmann::json message = TRY(args.any("message"));
  TRY_MAP(conn.send(common::compact_json_sorted(message)),
          [](SendError e) { return std::string(send_error_message(e)); });
  return Reply::null();
}

Handled cmd_lobby_disconnect(const Args&, CommandContext&, LobbyConn& conn) {
  conn.disconnect();
  return Reply::null();
}

Handled cmd_lobby_is_connected(const Args&, CommandContext&, LobbyConn& conn) {
  return Reply::value(conn.is_connected());
}

// A row whose handler reaches `conn`.
template <Handled (*handle)(const Args&, CommandContext&, LobbyConn&)>
Command bound(std::string_view name, Runs runs, LobbyConn& conn) {
  return {name, runs,
          [&conn](const Args& args, CommandContext& ctx) { return handle(args, ctx, conn); }};
}

}  // namespace

std::array<Command, 4> commands(LobbyConn& conn) {
  return {
      bound<cmd_lobby_connect>("lobby_connect", Runs::Task, conn),
      bound<cmd_lobby_send>("lobby_send", Runs::InOrder, conn),
      bound<cmd_lobby_disconnect>("lobby_disconnect", Runs::InOrder, conn),
      bound<cmd_lobby_is_connected>("lobby_is_connected", Runs::InOrder, conn),
  };
}

}  // namespace qv::lobby
