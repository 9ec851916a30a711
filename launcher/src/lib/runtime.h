// The shared multi-threaded asynchronous runtime on which task commands and the lobby
// connection run. Created on first use, with one worker per core; it lives until the process
// ends and nothing waits for its tasks.
#pragma once

#include <functional>

#include <asio/thread_pool.hpp>

namespace qv::launcher {

// Any thread.
asio::thread_pool& shared_runtime();

// Any thread. Runs `task` detached on the shared runtime.
void spawn_detached(std::function<void()> task);

// Any thread. Runs `work`, which may block for long (a download, a silent server, console
// programs), detached on a thread of the runtime's blocking side, so that the runtime's own
// workers, and the lobby connection's tasks on them, never wait behind it.
void spawn_blocking(std::function<void()> work);

}  // namespace qv::launcher
