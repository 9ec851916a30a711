// The shared asynchronous runtime on which task commands and the lobby connection run: one
// worker for the tasks that never block, and threads of their own for work that blocks.
// Created on first use; it lives until the process ends and nothing waits for its tasks.
#pragma once

#include <functional>

#include <asio/thread_pool.hpp>

namespace qv::launcher {

// Any thread.
asio::thread_pool& shared_runtime();

// Any thread. A small separate pool for blocking work that must not hold up the runtime's
// workers (name resolution). Created on first use; lives until the process ends.
asio::thread_pool& blocking_pool();

// Any thread. Runs `task` detached on the shared runtime.
void spawn_detached(std::function<void()> task);

// Any thread. Runs `work`, which may block for long (a task command waiting on a download, a
// silent server, console programs), detached on a thread of its own, so that neither the
// runtime's workers (the lobby connection's tasks) nor the blocking pool wait behind it.
void spawn_blocking(std::function<void()> work);

}  // namespace qv::launcher
