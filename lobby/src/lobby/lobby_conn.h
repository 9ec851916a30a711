// The one shared lobby connection slot. At most one connection to the lobby server is held
// at a time; the slot holds its `LobbyLink` (the sending end of the outgoing queue and the
// handles of the reader and writer tasks). The tasks never touch the slot: when the server
// closes the connection, the link stays until the next `disconnect` or connect.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "lobby/outgoing.h"
#include "lobby/task.h"

namespace qv::lobby {

// What one held connection consists of.
struct LobbyLink {
  LineSender outgoing;
  TaskHandle reader_task;
  TaskHandle writer_task;
};

enum class SendError {
  NotConnected,      // "not connected to the lobby"
  ConnectionClosed,  // "lobby connection closed": the writer has ended
};

std::string_view send_error_message(SendError error);

// Every operation takes the slot's one lock for a few steps and never waits while holding
// it, so the thread that runs the in-order commands never waits for the network.
class LobbyConn {
 public:
  LobbyConn() = default;
  LobbyConn(const LobbyConn&) = delete;
  LobbyConn& operator=(const LobbyConn&) = delete;
  // Ends a held connection, so no task emits through an application handle that is gone.
  ~LobbyConn() { disconnect(); }

  // Any thread. True while a link is held, even after the server has closed its side.
  bool is_connected() const;

  // Any thread. Ends the held connection, if any: cancels the reader, then the writer, and
  // releases the sending end. No event follows. Never fails.
  void disconnect();

  // Any thread; never blocks. Sends one line (without its line feed): written at once when
  // the socket has room and nothing is queued, else queued for the writer. Success means
  // only that the line was written or queued; a write that fails is not reported here.
  Status<SendError> send(std::string_view text);

  // Any thread. Puts `link` in the slot. A link already there (left by an overlapping
  // connect) is ended as `disconnect` ends one.
  void store(LobbyLink link);

 private:
  // The slot's only way in: `fn` gets the link under the lock.
  template <class Fn>
  auto with_locked(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(link_);
  }
  template <class Fn>
  auto with_locked(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return fn(std::as_const(link_));
  }

  mutable std::mutex mutex_;
  std::optional<LobbyLink> link_;
};

}  // namespace qv::lobby
