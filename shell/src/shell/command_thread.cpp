/*
 * Runs posted jobs one at a time on a detached worker: post appends under the mutex, and run takes
 * from the front and calls the job with the lock released, so a job may itself post more.
 */
#include "shell/command_thread.h"

#include <utility>

namespace qv::shell {

CommandThread::CommandThread() {
  std::thread worker([this] { run(); });
  id_ = worker.get_id();
  worker.detach();
}

void CommandThread::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  wake_.notify_one();
}

bool CommandThread::on_thread() const {
  return std::this_thread::get_id() == id_;
}

void CommandThread::after_current(std::function<void()> fn) {
  after_current_ = std::move(fn);  // read and written by this thread alone
}

void CommandThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    // The hook is emptied before it is called, so it runs once and may set another for the next
    // job.
    if (after_current_) std::exchange(after_current_, nullptr)();
  }
}

}  // namespace qv::shell
