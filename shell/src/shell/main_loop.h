// The one way into the main thread: the window and the web view are touched only there, so
// replies from tasks and events from any thread are posted to the main loop through here.
#pragma once

#include <functional>

namespace qv::shell {

// Main thread, once, before the loop starts: marks the calling thread as the main thread.
void bind_main_thread();

// Any thread.
bool on_main_thread();

// Any thread. Runs `fn` on the main loop after what is already queued, in posting order.
// Work posted after the loop has ended never runs.
void post_to_main(std::function<void()> fn);

}  // namespace qv::shell
