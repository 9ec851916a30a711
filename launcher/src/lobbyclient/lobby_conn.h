// The one shared lobby connection slot.
#pragma once

#include <mutex>

namespace qv::launcher::lobby {

class LobbyConn {
 public:
  // Any thread.
  bool is_connected() const { return false; }
  // Any thread. Ends the connection; no event follows.
  void disconnect() {}
};

}  // namespace qv::launcher::lobby
