// Commands of the lobby connection.
#include "lobby/lobby_commands.h"

#include "common/json_out.h"
#include "lobby/connect.h"
#include "lobby/lobby_conn.h"
#include "ppsspp/memstick.h"

namespace qv::lobby {
namespace {

using core::Args;
using core::Command;
using core::CommandContext;
using core::Reply;
using core::Runs;

LobbyConn& conn(const CommandContext& ctx) {
  return ctx.state.get<LobbyConn>();
}

// A task: runs on a background thread of its own, which it blocks while the memory stick is
// located, the host name looked up and the connection opened.
Reply cmd_lobby_connect(const Args& args, CommandContext& ctx) {
  auto address = args.text("address");
  if (!address) return Reply::failure(address.error());
  auto nickname = args.text_or_null("nickname");
  if (!nickname) return Reply::failure(nickname.error());

  const auto who = hello_identity(*nickname, ppsspp::memstick_paths().ini);
  auto connected = lobby_connect(ctx.app, conn(ctx), *address, who, system_resolver());
  if (!connected) return Reply::failure(connected.error());
  return Reply::null();
}

// The page's message goes out as one line of compact JSON, keys sorted by bytes at every
// depth; JSON escapes keep any line break inside a string off the wire.
Reply cmd_lobby_send(const Args& args, CommandContext& ctx) {
  auto message = args.any("message");
  if (!message) return Reply::failure(message.error());
  auto sent = conn(ctx).send(common::compact_json_sorted(*message));
  if (!sent) return Reply::failure(std::string(send_error_message(sent.error())));
  return Reply::null();
}

Reply cmd_lobby_disconnect(const Args&, CommandContext& ctx) {
  conn(ctx).disconnect();
  return Reply::null();
}

Reply cmd_lobby_is_connected(const Args&, CommandContext& ctx) {
  return Reply::value(conn(ctx).is_connected());
}

constexpr Command kCommands[] = {
    {"lobby_connect", Runs::Task, cmd_lobby_connect},
    {"lobby_send", Runs::InOrder, cmd_lobby_send},
    {"lobby_disconnect", Runs::InOrder, cmd_lobby_disconnect},
    {"lobby_is_connected", Runs::InOrder, cmd_lobby_is_connected},
};

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::lobby
