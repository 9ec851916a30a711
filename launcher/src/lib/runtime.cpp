#include "lib/runtime.h"

#include <thread>

#include <asio/post.hpp>

namespace qv::launcher {

asio::thread_pool& shared_runtime() {
  // Never destroyed: tasks end with the process, never by a join at exit.
  static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

void spawn_detached(std::function<void()> task) {
  asio::post(shared_runtime(), std::move(task));
}

}  // namespace qv::launcher
