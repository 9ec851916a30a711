// Task commands wait on the network and on console programs for as long as these make them:
// one must never hold up another, nor the runtime's workers that carry the lobby connection,
// and every one replies exactly once, whatever its handler throws.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/cpus.h"
#include "core/dispatch.h"
#include "core/runtime.h"

namespace qv::core {
namespace {

class QuietApp final : public App {
 public:
  void exit(int) override {}
  bool request_user_attention(std::string_view, Attention) override { return false; }
  std::string version() const override { return "0.13.1"; }
  void emit(std::string_view, std::string) override {}
};

// What the held tasks wait on; handlers are plain functions, so it is one for the file.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool open = false;
};
Gate gate;

Reply held(const Args&, CommandContext&) {
  std::unique_lock lock(gate.mutex);
  ++gate.waiting;
  gate.changed.notify_all();
  gate.changed.wait(lock, [] { return gate.open; });
  return Reply::value("held");
}

Reply quick(const Args&, CommandContext&) {
  return Reply::value("quick");
}

Reply throws_error(const Args&, CommandContext&) {
  throw std::runtime_error("the disk went away");
}

Reply throws_other(const Args&, CommandContext&) {
  throw 5;
}

const Command kCommands[] = {
    {"held", Runs::Task, held},
    {"quick", Runs::Task, quick},
    {"throws_error", Runs::Task, throws_error},
    {"throws_other", Runs::Task, throws_other},
};

// The replies of the requests sent, each counted, arriving from any thread.
class Replies {
 public:
  void send(const CommandTable& table, CommandContext& ctx, std::string name) {
    const int id = sent_++;
    Request request{std::move(name), nlohmann::json::object(), false, [this, id](Reply r) {
                      std::lock_guard lock(mutex_);
                      replies_.emplace(id, std::move(r));
                      ++answers_[id];
                      arrived_.notify_all();
                    }};
    ASSERT_TRUE(dispatch_command(table, std::move(request), ctx));
  }

  // The reply to the `id`th request sent, waiting a few seconds for it.
  std::optional<Reply> reply(int id) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return replies_.count(id); }))
      return std::nullopt;
    return replies_.at(id);
  }

  // Each answered request was answered once.
  void expect_answered_once() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, count] : answers_) EXPECT_EQ(count, 1) << "request " << id;
  }

 private:
  int sent_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<int, Reply> replies_;
  std::map<int, int> answers_;
};

class TaskCommands : public ::testing::Test {
 protected:
  QuietApp app;
  Config config{};
  CommandContext ctx{app, config};
  CommandTable table = CommandTable::compose({kCommands}).value();
  Replies replies;
};

TEST_F(TaskCommands, HeldTasksHoldUpNeitherAnotherTaskNorTheRuntime) {
  const int holding = 2 * static_cast<int>(std::max(2u, common::usable_cpus())) + 2;
  for (int i = 0; i < holding; ++i) replies.send(table, ctx, "held");
  {
    // Every held task runs at once: none queues behind another.
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return gate.waiting == holding; }));
  }
  replies.send(table, ctx, "quick");
  const auto answered = replies.reply(holding);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->text, "\"quick\"");

  std::promise<void> ran;
  asio::post(shared_runtime(), [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  for (int i = 0; i < holding; ++i) {
    const auto r = replies.reply(i);
    ASSERT_TRUE(r) << "held task " << i << " never replied";
    EXPECT_EQ(r->text, "\"held\"");
  }
  replies.expect_answered_once();
}

TEST_F(TaskCommands, ATaskThatThrowsStillReplies) {
  replies.send(table, ctx, "throws_error");
  replies.send(table, ctx, "throws_other");
  replies.send(table, ctx, "quick");
  const std::pair<bool, std::string> expected[] = {
      {false, "the disk went away"},
      {false, "internal error in command throws_other"},
      {true, "\"quick\""},
  };
  for (int i = 0; i < 3; ++i) {
    const auto r = replies.reply(i);
    ASSERT_TRUE(r) << "request " << i << " never replied";
    EXPECT_EQ(std::make_pair(r->ok, r->text), expected[i]);
  }
  replies.expect_answered_once();
}

}  // namespace
}  // namespace qv::core
