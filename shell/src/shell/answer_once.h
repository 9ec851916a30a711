// One page request's answer. Given at most once, from any thread; a request dropped on the
// way unanswered (a command runner that stops, a task that never ran) is answered with the
// failure "the request ended without a reply" when its last holder lets go, so the page's
// promise never hangs.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "core/command.h"

namespace qv::shell {

inline constexpr std::string_view kDroppedRequest = "the request ended without a reply";

class AnswerOnce {
 public:
  // `deliver` takes the one answer, on the thread that gives it (or that lets go last).
  explicit AnswerOnce(std::function<void(core::Reply)> deliver) : deliver_(std::move(deliver)) {}

  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;

  ~AnswerOnce() {
    if (!answered_.exchange(true)) deliver_(core::Reply::failure(std::string(kDroppedRequest)));
  }

  // Any thread. The first answer goes to `deliver`; later ones are dropped.
  void send(core::Reply reply) {
    if (answered_.exchange(true)) return;
    deliver_(std::move(reply));
  }

 private:
  std::function<void(core::Reply)> deliver_;
  std::atomic<bool> answered_{false};
};

}  // namespace qv::shell
