// The lines waiting to go to the lobby server: an unbounded first-in-first-out queue with one
// sending end (held by the connection slot) and one receiving end (the writer task).
//
// While nothing is queued and the writer is idle, the sending thread writes the line to the
// socket itself with one non-blocking send (the text and its line feed together): a short
// exclusive attempt that never waits. Whatever that attempt cannot write (a full socket) is
// queued and the writer is woken to finish it, so lines still leave in the order they were
// sent and the sender never waits for the network.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <asio/error_code.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/ip/tcp.hpp>

#include "lobby/task.h"

namespace qv::lobby {

// State shared by the sending end and the writer. Every member but `doorbell` is guarded by
// `mutex`.
class OutgoingQueue {
 public:
  // `socket` is connected and non-blocking; its executor is `strand`.
  OutgoingQueue(std::shared_ptr<asio::ip::tcp::socket> socket, const Strand& strand);

  // --- the sending end; any thread ---

  // Never blocks. Writes or queues one line (without its line feed); false when the writer
  // has ended (the line is dropped). A write that fails ends the writer and is not reported.
  bool send(std::string_view line);
  // The sending end is gone: the writer writes what is queued, then ends.
  void release_sender();

  // --- the writer task; on the strand ---

  // Everything queued so far (lines with their line feeds), handed over to the writer; empty
  // when there is nothing to write, in which case the writer is idle from here on.
  std::string take_queued();
  // True once the sending end is gone or a write failed: the writer should end.
  bool writer_should_end() const;
  // The writer has ended: later sends fail, and the socket is no longer written through here.
  void close();
  // Waits until a sender wakes the writer.
  template <class Token>
  auto async_wait_for_lines(Token&& token) {
    return doorbell_.async_receive(std::forward<Token>(token));
  }

 private:
  // Under the lock. Wakes the writer; one pending wake-up is enough.
  void ring();
  // Under the lock. One non-blocking send of `line` and a line feed; how many bytes left, or
  // -1 on a failed write.
  std::ptrdiff_t try_write(std::string_view line);

  mutable std::mutex mutex_;
  // Kept open while sends may write through it; dropped when the writer ends.
  std::shared_ptr<asio::ip::tcp::socket> socket_;
  std::string queued_;        // bytes not yet handed to the writer
  bool writer_busy_ = false;  // the writer has (or is about to take) lines to write
  bool sender_released_ = false;
  bool write_failed_ = false;
  bool closed_ = false;
  // Carries wake-ups only (the flag means nothing: asio 1.22 cannot build a channel of bare
  // error codes).
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> doorbell_;
};

// The sending end. Releasing it (destroying it) lets the writer write what is queued and
// then end.
class LineSender {
 public:
  explicit LineSender(std::shared_ptr<OutgoingQueue> queue) : queue_(std::move(queue)) {}
  LineSender(LineSender&& other) noexcept = default;
  LineSender& operator=(LineSender&& other) noexcept {
    if (this != &other) {
      release();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;
  ~LineSender() { release(); }

  // Any thread; never blocks. Sends one line; false when the writer has ended, and the line
  // is dropped.
  bool send(std::string_view line) { return queue_ && queue_->send(line); }

 private:
  void release() {
    if (queue_) queue_->release_sender();
    queue_.reset();
  }

  std::shared_ptr<OutgoingQueue> queue_;
};

}  // namespace qv::lobby
