// Detached coroutines on the shared runtime that their owner can stop: the lobby
// connection's reader and writer. A task runs on one strand (shared with its sibling task,
// so the two never touch their socket at the same moment) and holds a `TaskControl`; its
// owner holds a `TaskHandle`.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace qv::lobby {

using Strand = asio::strand<asio::thread_pool::executor_type>;

class TaskHandle;
template <class MakeTask>
TaskHandle spawn_cancellable(const Strand& strand, MakeTask make_task);

// The task's side of a cancellable task.
class TaskControl : public std::enable_shared_from_this<TaskControl> {
 public:
  explicit TaskControl(Strand strand) : strand_(std::move(strand)) {}

  // Any thread. Runs `step` unless the task has been cancelled and says whether it ran.
  // The check and the step are one locked unit, so once `TaskHandle::cancel` has returned
  // no step runs any more: this is how a cancelled reader stays silent.
  template <class Step>
  bool unless_cancelled(Step&& step) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    std::forward<Step>(step)();
    return true;
  }

  // Any thread.
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  friend class TaskHandle;
  template <class MakeTask>
  friend TaskHandle spawn_cancellable(const Strand& strand, MakeTask make_task);

  // Any thread. Marks the task cancelled, then wakes it from its current wait on its strand.
  void cancel();

  Strand strand_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  asio::cancellation_signal signal_;  // touched only on the strand
};

// The owner's side: dropping it leaves the task running; `cancel` stops it.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}

  // Any thread. Asks the task to stop at its next wait, without waiting for it. No
  // `unless_cancelled` step of the task runs after this returns.
  void cancel() {
    if (control_) control_->cancel();
  }

 private:
  std::shared_ptr<TaskControl> control_;
};

// Any thread. Starts `make_task(control)` (a coroutine returning asio::awaitable<void>)
// detached on `strand`. The coroutine should stop quietly when its waits are aborted.
template <class MakeTask>
TaskHandle spawn_cancellable(const Strand& strand, MakeTask make_task) {
  auto control = std::make_shared<TaskControl>(strand);
  asio::co_spawn(strand, make_task(control),
                 asio::bind_cancellation_slot(control->signal_.slot(), asio::detached));
  return TaskHandle(std::move(control));
}

}  // namespace qv::lobby
