// The line relay of one lobby connection: the writer task sends every queued text as one
// line, the reader task hands every line the server sends to the page as "lobby:message"
// and reports the end of the server's stream as "lobby:closed". Texts pass through unread.
//
// Wire format, both directions: UTF-8 lines ending in a line feed. Lines sent end in a line
// feed alone; a carriage return before a received line feed is dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/tcp.hpp>

#include "common/result.h"
#include "lib/app.h"
#include "lobbyclient/lobby_conn.h"
#include "lobbyclient/task.h"

namespace qv::launcher::lobby {

inline constexpr std::string_view kMessageEvent = "lobby:message";
inline constexpr std::string_view kClosedEvent = "lobby:closed";

// Reads go through one buffer of this size, so many short lines cost few system reads.
inline constexpr std::size_t kReadBufferBytes = 8192;
// The longest line accepted from the server (its text, without the line ending); a longer
// one counts as a read failure and ends the connection.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

enum class LineError { TooLong, NotUtf8 };

// Cuts the server's byte stream into line texts. Not thread-safe; one per reader.
class LineSplitter {
 public:
  // Takes the next bytes of the stream and calls `on_line(std::string_view)` for every line
  // they complete, in order, without its line ending. Stops at the first line that is too
  // long or not UTF-8 (the lines before it have been delivered); the stream is then unusable.
  template <class OnLine>
  Status<LineError> take(std::string_view bytes, OnLine&& on_line);

  // The end of the stream: the text of a last line that had no line feed, if any.
  Result<std::optional<std::string>, LineError> finish();

 private:
  // The line's text once its line feed (if `ended`) and one carriage return before it are
  // removed, or why it is refused.
  static Result<std::string_view, LineError> checked(std::string_view line, bool ended);

  std::string partial_;  // bytes of a line whose line feed has not arrived yet
};

// Any thread. Starts the writer, then the reader, on `strand` for `socket` (already connected,
// its executor `strand`), and returns the link that holds their handles and the sending end
// of the new outgoing queue. The reader emits through `app`, which must outlive the tasks.
LobbyLink start_relay(App& app, asio::ip::tcp::socket socket, const Strand& strand);

// --- implementation of the template ---

template <class OnLine>
Status<LineError> LineSplitter::take(std::string_view bytes, OnLine&& on_line) {
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      // One byte of slack: a carriage return may still come right before the line feed.
      if (partial_.size() + bytes.size() > kMaxLineBytes + 1) return Err{LineError::TooLong};
      partial_.append(bytes);
      return Ok{};
    }
    std::string_view line = bytes.substr(0, feed + 1);
    bytes.remove_prefix(feed + 1);
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    auto text = checked(line, true);
    if (!text) return text.error();
    on_line(*text);
    partial_.clear();
  }
  return Ok{};
}

}  // namespace qv::launcher::lobby
