#include "lobby/lobby_conn.h"

namespace qv::lobby {
namespace {

// Stops both tasks without waiting for them, then drops the link: releasing the sending end
// wakes the writer, and the socket closes once both tasks have let go of it.
void end_link(std::optional<LobbyLink>& link) {
  if (!link) return;
  link->reader_task.cancel();
  link->writer_task.cancel();
  link.reset();
}

}  // namespace

std::string_view send_error_message(SendError error) {
  switch (error) {
    case SendError::NotConnected:
      return "not connected to the lobby";
    case SendError::ConnectionClosed:
      return "lobby connection closed";
  }
  return "lobby connection closed";
}

bool LobbyConn::is_connected() const {
  return with_locked([](const std::optional<LobbyLink>& link) { return link.has_value(); });
}

void LobbyConn::disconnect() {
  with_locked([](std::optional<LobbyLink>& link) { end_link(link); });
}

Status<SendError> LobbyConn::send(std::string_view text) {
  return with_locked([text](std::optional<LobbyLink>& link) -> Status<SendError> {
    if (!link) return Err{SendError::NotConnected};
    if (!link->outgoing.send(text)) return Err{SendError::ConnectionClosed};
    return Ok{};
  });
}

void LobbyConn::store(LobbyLink link) {
  with_locked([&link](std::optional<LobbyLink>& slot) {
    end_link(slot);
    slot.emplace(std::move(link));
  });
}

}  // namespace qv::lobby
