/*
 * Sends a line straight to the socket and queues for the writer whatever does not fit.
 * writer_busy_ decides whose turn it is: a leftover sets it and only an empty take_queued clears
 * it, so the two sides never mix bytes. The writer calls close last.
 */
#include "lobby/outgoing.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace qv::lobby {

OutgoingQueue::OutgoingQueue(std::shared_ptr<asio::ip::tcp::socket> socket, const Strand& strand)
    : socket_(std::move(socket)), doorbell_(strand, 1) {}

bool OutgoingQueue::send(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (closed_ || write_failed_) return false;
  // No ring is needed: the writer takes the queue again after each write, before it waits.
  if (writer_busy_) {
    queued_.append(line);
    queued_.push_back('\n');
    return true;
  }
  const std::ptrdiff_t left = try_write(line);
  if (left < 0) {
    write_failed_ = true;  // the writer ends; later sends fail
    ring();
  } else if (left > 0) {
    const std::size_t total = line.size() + 1;
    const std::size_t written = total - static_cast<std::size_t>(left);
    // For a 5-byte line total is 6: with left 4 the last 3 bytes and the feed are queued, with
    // left 1 only the feed.
    if (written < line.size()) queued_.append(line.substr(written));
    queued_.push_back('\n');
    writer_busy_ = true;
    ring();
  }
  return true;
}

std::ptrdiff_t OutgoingQueue::try_write(std::string_view line) {
  static constexpr char kFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&kFeed), 1}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const auto total = static_cast<std::ptrdiff_t>(line.size() + 1);
  for (;;) {
    const ssize_t n = ::sendmsg(socket_->native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return total - n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return total;
    return -1;  // an error, or a send that accepted nothing
  }
}

void OutgoingQueue::release_sender() {
  std::lock_guard lock(mutex_);
  sender_released_ = true;
  ring();
}

std::string OutgoingQueue::take_queued() {
  std::lock_guard lock(mutex_);
  std::string lines;
  lines.swap(queued_);
  // Stays true while the taken bytes are being written, so new lines queue behind them.
  writer_busy_ = !lines.empty();
  return lines;
}

bool OutgoingQueue::writer_should_end() const {
  std::lock_guard lock(mutex_);
  return write_failed_ || (sender_released_ && queued_.empty());
}

void OutgoingQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queued_.clear();
  socket_.reset();
  doorbell_.close();
}

void OutgoingQueue::ring() {
  // The channel's one slot keeps a ring that comes between the writer's last check and its wait.
  doorbell_.try_send(asio::error_code{}, true);
}

}  // namespace qv::lobby
