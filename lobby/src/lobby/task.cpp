#include "lobby/task.h"

#include <asio/post.hpp>

namespace qv::lobby {

void TaskControl::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
  }
  // The signal belongs to the strand the task runs on. The control outlives the task's use
  // of its slot because this lambda holds it too.
  asio::post(strand_, [self = shared_from_this()] {
    self->signal_.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace qv::lobby
