#include "lib/runtime.h"

#include <memory>
#include <system_error>
#include <thread>

#include <asio/post.hpp>

namespace qv::launcher {

asio::thread_pool& shared_runtime() {
  // Never destroyed: tasks end with the process, never by a join at exit. One worker: the
  // lobby connection's tasks, which never block, are all that run here (on one strand for
  // each connection), so more workers would do no more at once; they would only cost a
  // wake-up of a second worker for every event the first one takes. Work that blocks has
  // threads of its own (below).
  static auto* pool = new asio::thread_pool(1);
  return *pool;
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(4);
  return *pool;
}

void spawn_detached(std::function<void()> task) {
  asio::post(shared_runtime(), std::move(task));
}

void spawn_blocking(std::function<void()> work) {
  // A thread per job: jobs are few (one per task command the page starts) and may each wait
  // on the network for minutes, so a fixed pool could be exhausted by a few silent servers.
  auto job = std::make_shared<std::function<void()>>(std::move(work));
  try {
    std::thread([job] { (*job)(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: run it on the runtime rather than drop the request.
    spawn_detached([job] { (*job)(); });
  }
}

}  // namespace qv::launcher
