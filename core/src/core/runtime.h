// The shared asynchronous runtime that carries the lobby connection's reader and writer,
// coroutines that never block. Created on first use, with one worker; it lives until the
// process ends and nothing waits for its tasks. Work that blocks (task commands, the name
// lookup before a lobby connect) runs on background threads instead (common/background.h),
// so it never holds up the runtime.
#pragma once

#include <asio/thread_pool.hpp>

namespace qv::core {

// Any thread.
asio::thread_pool& shared_runtime();

}  // namespace qv::core
