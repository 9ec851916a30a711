#include "core/runtime.h"

#include <algorithm>
#include <thread>

namespace qv::core {

asio::thread_pool& shared_runtime() {
  // Never destroyed: tasks end with the process, never by a join at exit.
  static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace qv::core
