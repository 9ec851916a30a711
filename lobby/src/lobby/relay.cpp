#include "lobby/relay.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "lobby/outgoing.h"

namespace qv::lobby {

using asio::ip::tcp;

namespace {

using asio::redirect_error;
using asio::use_awaitable;

// Full reads in a row (512 KiB) after which the reader hands the strand on.
constexpr int kReadsBeforeYield = 8;

// Writes every byte, again and again; false on an error or a write that accepts nothing.
// Each attempt is a direct non-blocking write (no trip through the runtime's queue when the
// socket has room); only a full socket is waited for.
asio::awaitable<bool> write_whole(tcp::socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    asio::error_code ec;
    const std::size_t n = socket.write_some(asio::buffer(bytes), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      co_await socket.async_wait(tcp::socket::wait_write, redirect_error(use_awaitable, ec));
      if (ec) co_return false;
      continue;
    }
    if (ec || n == 0) co_return false;
    bytes.remove_prefix(n);
  }
  co_return true;
}

// Writes what senders could not write themselves (the socket was full, or lines came while
// the writer was busy), in queue order. Ends when the sending end is released and the queue
// drained, on a failed write, or when cancelled; ending closes the queue, so later sends fail.
asio::awaitable<void> lobby_writer(std::shared_ptr<OutgoingQueue> queue,
                                   std::shared_ptr<tcp::socket> socket,
                                   std::shared_ptr<TaskControl>) {
  try {
    for (;;) {
      const std::string lines = queue->take_queued();
      if (!lines.empty()) {
        if (!co_await write_whole(*socket, lines)) break;
        continue;
      }
      if (queue->writer_should_end()) break;
      asio::error_code ec;
      co_await queue->async_wait_for_lines(redirect_error(use_awaitable, ec));
      if (ec) break;
    }
  } catch (...) {
    // A wait aborted by cancellation: stop quietly.
  }
  queue->close();
}

// Hands `lines` to the page as "lobby:message", one event each, unless the task is
// cancelled. The lines of one read go over in one hand-over, so a burst costs the page and
// the driver one call per read, not one per line.
void hand_over(core::App& app, TaskControl& control, LineSplitter::Lines lines) {
  control.unless_cancelled([&] { app.emit_texts(kMessageEvent, lines); });
}

// Relays lines until the stream ends or fails, or the task is cancelled; the lines of each
// read go to the page straight from the read buffer.
asio::awaitable<void> relay_lines(core::App& app, tcp::socket& socket, TaskControl& control) {
  std::array<char, kReadBufferBytes> buffer;
  LineSplitter lines;
  auto to_page = [&](LineSplitter::Lines read) { hand_over(app, control, read); };
  for (int reads_in_a_row = 0;; ++reads_in_a_row) {
    // A direct non-blocking read first: while the server keeps sending, lines flow without
    // a trip through the runtime's queue; only an empty socket is waited for. Now and then
    // the strand is handed on, so a server that never pauses cannot hold up the writer.
    if (reads_in_a_row == kReadsBeforeYield) {
      co_await asio::post(socket.get_executor(), use_awaitable);
      reads_in_a_row = 0;
    }
    asio::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      co_await socket.async_wait(tcp::socket::wait_read, redirect_error(use_awaitable, ec));
      if (ec) co_return;
      reads_in_a_row = 0;
      continue;
    }
    if (ec) {
      if (ec != asio::error::eof) co_return;
      auto last = lines.finish();
      if (last && *last) {
        const std::string_view text = **last;
        hand_over(app, control, LineSplitter::Lines(&text, 1));
      }
      co_return;
    }
    if (!lines.take(std::string_view(buffer.data(), n), to_page)) co_return;
    if (control.cancelled()) co_return;
  }
}

// Hands every server line to the page, then reports the end of the stream once. A cancelled
// reader emits nothing more.
asio::awaitable<void> lobby_reader(core::App& app, std::shared_ptr<tcp::socket> socket,
                                   std::shared_ptr<TaskControl> control) {
  try {
    co_await relay_lines(app, *socket, *control);
  } catch (...) {
    // A wait aborted by cancellation, or no memory for a line: the stream is over.
  }
  control->unless_cancelled([&app] { app.emit(kClosedEvent, "null"); });
}

}  // namespace

LobbyLink start_relay(core::App& app, tcp::socket socket, const Strand& strand) {
  // Reads and writes are tried directly and wait only when the socket is empty or full. A
  // socket that cannot be switched over is closed instead: the tasks then end at once, and
  // the page hears the connection closed.
  asio::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) socket.close(ec);
  auto shared_socket = std::make_shared<tcp::socket>(std::move(socket));
  auto queue = std::make_shared<OutgoingQueue>(shared_socket, strand);
  TaskHandle writer = spawn_cancellable(strand, [&](std::shared_ptr<TaskControl> control) {
    return lobby_writer(queue, shared_socket, std::move(control));
  });
  TaskHandle reader = spawn_cancellable(strand, [&](std::shared_ptr<TaskControl> control) {
    return lobby_reader(app, shared_socket, std::move(control));
  });
  return LobbyLink{LineSender(std::move(queue)), std::move(reader), std::move(writer)};
}

}  // namespace qv::lobby
