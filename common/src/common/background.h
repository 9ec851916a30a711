// Blocking work off the calling thread: task commands waiting on the network or on console
// programs, the wait for a started program to end, a decoder's parallel blocks and the
// helper that writes out what a decoder made. One process-wide set of threads serves them
// all. A job never queues behind another: it starts at once, on an idle thread when one is
// waiting, else on a new one. A thread that finds no work for a while ends, so the set
// shrinks back after a burst. Nothing waits for the threads at exit.
//
// The lobby connection's reader and writer do not block; they run on the shared
// asynchronous runtime (core/runtime.h) instead.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <type_traits>

namespace qv::common {

// Any thread. Starts `job` on a background thread and returns true. When no thread can be
// had (the system refuses a new one), returns false and leaves `job` as it was, for the
// caller to run some other way. `job` must not throw.
[[nodiscard]] bool run_in_background(std::function<void()>&& job);

// Any thread. Starts `job` on a background thread; its result, or what it throws, arrives
// through the future. Like std::async, throws std::system_error
// (resource_unavailable_try_again) when no thread can be had. Unlike std::async's, the
// future does not wait for the job when it is dropped.
template <class Job>
std::future<std::invoke_result_t<Job>> start_in_background(Job job) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
  auto result = task->get_future();
  std::function<void()> run = [task] { (*task)(); };
  if (!run_in_background(std::move(run)))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return result;
}

}  // namespace qv::common
