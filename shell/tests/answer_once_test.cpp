// Every page request is answered exactly once: a second answer is dropped, and a request
// dropped on the way unanswered still gets a failure.
#include "shell/answer_once.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/dispatch.h"
#include "testing/quiet_app.h"

namespace qv::shell {
namespace {

// The answers one request received, from whichever threads gave them.
struct Answers {
  std::mutex mutex;
  std::vector<core::Reply> given;

  std::function<void(core::Reply)> sink() {
    return [this](core::Reply reply) {
      std::lock_guard lock(mutex);
      given.push_back(std::move(reply));
    };
  }
};

TEST(AnswerOnce, OnlyTheFirstAnswerGoesOut) {
  Answers answers;
  {
    AnswerOnce answer(answers.sink());
    answer.send(core::Reply::value("first"));
    answer.send(core::Reply::failure("second"));
  }
  ASSERT_EQ(answers.given.size(), 1u);
  EXPECT_TRUE(answers.given[0].ok);
  EXPECT_EQ(answers.given[0].text, "\"first\"");
}

TEST(AnswerOnce, ThreadsRacingToAnswerGiveOneAnswer) {
  for (int round = 0; round < 50; ++round) {
    Answers answers;
    {
      auto answer = std::make_shared<AnswerOnce>(answers.sink());
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([answer, t] { answer->send(core::Reply::value(t)); });
      for (auto& thread : threads) thread.join();
    }
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_TRUE(answers.given[0].ok);
  }
}

TEST(AnswerOnce, ARequestDroppedUnansweredGetsAFailure) {
  Answers answers;
  { AnswerOnce answer(answers.sink()); }
  ASSERT_EQ(answers.given.size(), 1u);
  EXPECT_FALSE(answers.given[0].ok);
  EXPECT_EQ(answers.given[0].text, "the request ended without a reply");
}

// An in-order command handed to a runner that drops it (as a command thread that has stopped
// does): dispatch took the request, nothing ran, and the page still hears of it.
TEST(AnswerOnce, ACommandDroppedByItsRunnerIsAnsweredAsAFailure) {
  test::QuietApp app;
  const core::Config config = core::compiled_config();
  int handed_over = 0;
  core::CommandContext ctx{app, config, [&handed_over](std::function<void()>) {
                             ++handed_over;  // dropped without running
                           }};
  const core::Command kCommands[] = {
      {"answers", core::Runs::InOrder,
       [](const core::Args&, core::CommandContext&) { return core::Reply::null(); }}};
  const auto table = core::CommandTable::compose({kCommands});
  ASSERT_TRUE(table);

  Answers answers;
  auto answer = std::make_shared<AnswerOnce>(answers.sink());
  core::Request request{"answers", nlohmann::json::object(), false,
                        [answer](core::Reply reply) { answer->send(std::move(reply)); }};
  answer.reset();
  ASSERT_TRUE(core::dispatch_command(*table, std::move(request), ctx));
  EXPECT_EQ(handed_over, 1);
  ASSERT_EQ(answers.given.size(), 1u);
  EXPECT_FALSE(answers.given[0].ok);
  EXPECT_EQ(answers.given[0].text, "the request ended without a reply");
}

}  // namespace
}  // namespace qv::shell
