// Background jobs may wait for minutes (a silent server, a running emulator): a job must
// never wait for a thread that another job holds, whether its thread is new or an idle one
// handed a second job.
#include "common/background.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/cpus.h"

namespace qv::common {
namespace {

// Jobs that hold their thread until released. Their state is shared with the jobs, so a
// failed test leaves nothing behind that a late job could touch.
class HeldJobs {
 public:
  ~HeldJobs() {
    std::lock_guard lock(s_->mutex);
    s_->released = true;  // for good: nothing waits for the jobs any more
    s_->changed.notify_all();
  }

  void start(int count) {
    for (int i = 0; i < count; ++i) {
      std::function<void()> job = [s = s_] {
        std::unique_lock lock(s->mutex);
        ++s->waiting;
        s->changed.notify_all();
        s->changed.wait(lock, [&] { return s->released; });
        --s->waiting;
        s->changed.notify_all();
      };
      ASSERT_TRUE(run_in_background(std::move(job)));
    }
  }

  // Whether `count` jobs are waiting at once within a few seconds.
  bool all_waiting(int count) {
    std::unique_lock lock(s_->mutex);
    return s_->changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return s_->waiting == count; });
  }

  void release_and_wait() {
    std::unique_lock lock(s_->mutex);
    s_->released = true;
    s_->changed.notify_all();
    s_->changed.wait(lock, [this] { return s_->waiting == 0; });
    s_->released = false;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

TEST(Background, WaitingJobsNeverHoldUpAnother) {
  const int first = 2 * static_cast<int>(std::max(2u, usable_cpus())) + 2;
  HeldJobs held;
  // The second round finds the first round's threads idle: it hands them as many jobs as
  // they are, and the rest to new threads.
  for (const int jobs : {first, 2 * first}) {
    SCOPED_TRACE(jobs);
    held.start(jobs);
    ASSERT_TRUE(held.all_waiting(jobs));
    auto one_more = start_in_background([] { return 7; });
    ASSERT_EQ(one_more.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(one_more.get(), 7);
    held.release_and_wait();
  }
}

TEST(Background, AJobsFailureArrivesThroughItsFuture) {
  auto failed = start_in_background([]() -> int { throw std::runtime_error("decoder gave up"); });
  try {
    failed.get();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "decoder gave up");
  }
  // The thread that ran it goes on serving.
  EXPECT_EQ(start_in_background([] { return 1; }).get(), 1);
}

}  // namespace
}  // namespace qv::common
