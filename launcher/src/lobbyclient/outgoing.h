// The queue of lines waiting to go to the lobby server: unbounded, first in first out, one
// sending end (held by the connection slot) and one receiving end (held by the writer task).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/error_code.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "lobbyclient/task.h"

namespace qv::launcher::lobby {

// One item: a line without its line feed, or none when the sending end has been released.
using OutgoingChannel =
    asio::experimental::concurrent_channel<void(asio::error_code, std::optional<std::string>)>;

// The sending end. Releasing it (destroying it) lets the writer take what is queued and
// then end.
class LineSender {
 public:
  explicit LineSender(std::shared_ptr<OutgoingChannel> channel) : channel_(std::move(channel)) {}
  LineSender(LineSender&& other) noexcept = default;
  LineSender& operator=(LineSender&& other) noexcept {
    if (this != &other) {
      release();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;
  ~LineSender() { release(); }

  // Any thread; never blocks. Queues one line; false when the queue is closed (the
  // receiving end has gone), and the line is dropped.
  bool send(std::string line) {
    return channel_ && channel_->try_send(asio::error_code{}, std::optional(std::move(line)));
  }

 private:
  void release() {
    if (channel_) channel_->try_send(asio::error_code{}, std::optional<std::string>{});
    channel_.reset();
  }

  std::shared_ptr<OutgoingChannel> channel_;
};

// A new open queue whose receiving end completes on `strand`: the sending end and the
// channel for the writer. The writer closes the channel when it ends.
inline std::pair<LineSender, std::shared_ptr<OutgoingChannel>> make_outgoing_queue(
    const Strand& strand) {
  auto channel = std::make_shared<OutgoingChannel>(strand, static_cast<std::size_t>(-1));
  return {LineSender(channel), channel};
}

}  // namespace qv::launcher::lobby
