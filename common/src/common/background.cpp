#include "common/background.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qv::common {
namespace {

// How long a thread waits for another job before it ends. Long enough that an unpacking
// (one helper per entry, decoder blocks one after another) keeps its threads warm.
constexpr auto kIdleLinger = std::chrono::seconds(10);

class Background {
 public:
  bool run(std::function<void()>& job) {
    {
      std::lock_guard lock(mutex_);
      // Each queued job has an idle thread of its own waiting for it, so none waits behind
      // a running job.
      if (idle_ > queued_.size()) {
        queued_.push_back(std::move(job));
        work_.notify_one();
        return true;
      }
    }
    // Held apart from the thread's function so that a refused thread leaves the job with
    // the caller.
    auto first = std::make_shared<std::function<void()>>(std::move(job));
    try {
      std::thread([this, first] { serve(std::move(*first)); }).detach();
      return true;
    } catch (const std::system_error&) {
      job = std::move(*first);
      return false;
    }
  }

 private:
  void serve(std::function<void()> job) {
    job();
    job = nullptr;  // what the job holds goes now, not when the next job comes
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool found = work_.wait_for(lock, kIdleLinger, [this] { return !queued_.empty(); });
      --idle_;
      if (!found) return;
      job = std::move(queued_.front());
      queued_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queued_;
  std::size_t idle_ = 0;
};

Background& background() {
  // Never destroyed: its threads may still be waiting for work when the process ends.
  static auto* threads = new Background;
  return *threads;
}

}  // namespace

bool run_in_background(std::function<void()>&& job) {
  return background().run(job);
}

}  // namespace qv::common
