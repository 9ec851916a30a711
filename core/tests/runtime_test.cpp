// Task commands wait on the network for as long as a server makes them; they must never take
// the runtime's workers away from the lobby connection's tasks.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/runtime.h"

namespace qv::core {
namespace {

TEST(BlockingTasksTest, WaitingTasksLeaveTheRuntimeFree) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int waiting = 0;
  const int jobs = 2 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 2;
  for (int i = 0; i < jobs; ++i) {
    spawn_blocking([&] {
      std::unique_lock lock(m);
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      --waiting;
      cv.notify_all();
    });
  }
  {
    // Every waiting job runs at once: none queues behind another.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == jobs; }));
  }
  std::promise<void> ran;
  asio::post(shared_runtime(), [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  std::unique_lock lock(m);
  release = true;
  cv.notify_all();
  cv.wait(lock, [&] { return waiting == 0; });
}

}  // namespace
}  // namespace qv::core
