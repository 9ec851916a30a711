// The thread of the in-order commands: jobs posted from several threads run one at a time, each
// poster's jobs in the order posted, and a job's follow-up runs before the next job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/command_thread.h"

namespace qv::shell {
namespace {

TEST(CommandThread, RunsJobsOneAtATimeInPostingOrder) {
  auto* commands = new CommandThread;  // never destroyed, as in the program
  constexpr int kPosters = 4, kJobs = 50;
  std::mutex mutex;
  std::vector<std::vector<int>> seen(kPosters);
  std::atomic<int> running{0}, most_at_once{0};
  std::promise<void> done;
  std::atomic<int> left{kPosters * kJobs};

  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kJobs; ++i) {
        commands->post([&, p, i] {
          most_at_once = std::max(most_at_once.load(), ++running);
          EXPECT_TRUE(commands->on_thread());
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          {
            std::lock_guard lock(mutex);
            seen[p].push_back(i);
          }
          --running;
          if (--left == 0) done.set_value();
        });
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(commands->on_thread());
  EXPECT_EQ(most_at_once.load(), 1);
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(list[i], i);
  }
}

TEST(CommandThread, FollowUpRunsAfterItsJobAndBeforeTheNext) {
  auto* commands = new CommandThread;
  std::vector<std::string> order;  // touched on the command thread alone
  std::promise<std::vector<std::string>> result;
  commands->post([&] {
    commands->after_current([&] { order.push_back("follow-up"); });
    order.push_back("first");
  });
  commands->post([&] {
    order.push_back("second");
    result.set_value(order);
  });
  auto got = result.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(got.get(), (std::vector<std::string>{"first", "follow-up", "second"}));
}

}  // namespace
}  // namespace qv::shell
