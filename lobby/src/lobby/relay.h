// The line relay of one lobby connection: the writer task sends every queued text as one
// line, the reader task hands every line the server sends to the page as "lobby:message"
// and reports the end of the server's stream as "lobby:closed". Texts pass through unread.
//
// Wire format, both directions: UTF-8 lines ending in a line feed. Lines sent end in a line
// feed alone; a carriage return before a received line feed is dropped (lobby/lines.h).
#pragma once

#include <cstddef>
#include <string_view>

#include <asio/ip/tcp.hpp>

#include "core/app.h"
#include "lobby/lines.h"
#include "lobby/lobby_conn.h"
#include "lobby/task.h"

namespace qv::lobby {

inline constexpr std::string_view kMessageEvent = "lobby:message";
inline constexpr std::string_view kClosedEvent = "lobby:closed";

// Reads go through one buffer of this size, so many short lines cost few system reads.
inline constexpr std::size_t kReadBufferBytes = 64 * 1024;

// Any thread. Starts the writer, then the reader, on `strand` for `socket` (already connected,
// its executor `strand`), and returns the link that holds their handles and the sending end
// of the new outgoing queue. The reader emits through `app`, which must outlive the tasks.
LobbyLink start_relay(core::App& app, asio::ip::tcp::socket socket, const Strand& strand);

}  // namespace qv::lobby
