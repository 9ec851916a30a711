#include "core/runtime.h"

namespace qv::core {

asio::thread_pool& shared_runtime() {
  // Never destroyed: tasks end with the process, never by a join at exit. One worker: the
  // lobby connection's tasks, which never block, are all that run here (on one strand for
  // each connection), so more workers would do no more at once; they would only cost a
  // wake-up of a second worker for every event the first one takes.
  static auto* pool = new asio::thread_pool(1);
  return *pool;
}

}  // namespace qv::core
