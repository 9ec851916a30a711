#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "lobby/connect.h"
#include "lobby/lobby_conn.h"
#include "lobby/relay.h"
#include "loopback.h"
#include "testing/quiet_app.h"

namespace qv::lobby {
namespace {

using namespace std::chrono_literals;

// Keeps every event the tasks emit.
class RecordingApp final : public test::QuietApp {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, std::move(payload_json));
    changed_.notify_all();
  }

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool wait_for_events(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A connection to `lobby` with its relay running, not yet in any slot.
LobbyLink open_link(core::App& app, test::Listener& lobby) {
  Strand strand = asio::make_strand(core::shared_runtime());
  auto socket = open_connection(lobby.address(), system_resolver(), strand);
  if (!socket) throw std::runtime_error(socket.error().description);
  return start_relay(app, std::move(*socket), strand);
}

// A slot holding a link to a lobby of its own, and the lobby's side of that connection.
template <class AppType>
struct Connected {
  AppType app;
  test::Listener lobby;
  LobbyConn conn;
  test::Peer peer = store_link();

 private:
  test::Peer store_link() {
    conn.store(open_link(app, lobby));
    return lobby.accept();
  }
};

TEST(LobbyConn, SendsFromManyThreadsArriveWholeAndInOrder) {
  Connected<RecordingApp> c;

  constexpr int kThreads = 8, kLines = 1000;
  // Lines of several lengths, each naming its thread and its place in that thread's order.
  auto line_of = [](int t, int n) {
    return "{\"t\":" + std::to_string(t) + ",\"n\":" + std::to_string(n) + ",\"pad\":\"" +
           std::string(t * 37, 'p') + "\"}";
  };
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&c, &line_of, t] {
      for (int n = 0; n < kLines; ++n) ASSERT_TRUE(c.conn.send(line_of(t, n)));
    });
  }
  for (auto& s : senders) s.join();

  std::vector<int> next(kThreads, 0);
  for (int i = 0; i < kThreads * kLines; ++i) {
    auto line = c.peer.read_line();
    ASSERT_TRUE(line) << "line " << i << " missing";
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(line->c_str(), "{\"t\":%d,\"n\":%d", &t, &n), 2) << *line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << *line;
    ASSERT_EQ(*line, line_of(t, n)) << "torn line";
    ASSERT_EQ(n, next[t]++) << "out of order: " << *line;
  }
  EXPECT_TRUE(c.app.events().empty());
}

TEST(LobbyConn, DisconnectSilencesTheReaderAtOnce) {
  Connected<RecordingApp> c;
  std::thread flood([&c] {
    try {
      for (int i = 0; i < 100000; ++i) c.peer.send("line " + std::to_string(i) + "\n");
    } catch (const std::exception&) {
      // the launcher hung up
    }
  });
  ASSERT_TRUE(c.app.wait_for_events(10));
  c.conn.disconnect();
  const size_t at_disconnect = c.app.events().size();
  EXPECT_FALSE(c.conn.is_connected());
  // The socket closes only once both tasks have let go of it: the reader has ended, and
  // whatever it emitted is recorded.
  ASSERT_TRUE(c.peer.wait_closed());
  flood.join();
  const auto events = c.app.events();
  EXPECT_EQ(events.size(), at_disconnect) << "events after disconnect";
  for (const auto& [name, payload] : events) EXPECT_EQ(name, kMessageEvent);
}

// Counts events without keeping them, slowly: the server stays ahead of the reader.
class SlowCountingApp final : public test::QuietApp {
 public:
  void emit(std::string_view, std::string) override {
    std::this_thread::sleep_for(20us);
    std::lock_guard lock(mutex_);
    ++events_;
    changed_.notify_all();
  }

  // True once `count` events have come, false when they have not within 10 s.
  bool wait_for_events(long count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return events_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long events_ = 0;
};

TEST(LobbyConn, LinesGoOutWhileTheServerNeverPauses) {
  Connected<SlowCountingApp> c;
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::string burst;
    while (burst.size() < 64 * 1024) burst += std::string(500, 'f') + "\n";
    try {
      while (!stop) c.peer.send(burst);
    } catch (const std::exception&) {
    }
  });
  // However the test ends, the flood stops and the connection closes before it returns.
  struct EndFlood {
    std::function<void()> end;
    ~EndFlood() { end(); }
  } end_flood{[&] {
    stop = true;
    c.conn.disconnect();
    flood.join();
  }};
  ASSERT_TRUE(c.app.wait_for_events(100)) << "the reader stalled under the flood";
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(c.conn.send("line " + std::to_string(i)));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c.peer.read_line(5s), "line " + std::to_string(i));
}

TEST(LobbyConn, StoringALinkEndsTheOneItDisplaces) {
  RecordingApp app;
  test::Listener first_lobby, second_lobby;
  LobbyConn conn;
  conn.store(open_link(app, first_lobby));
  test::Peer first = first_lobby.accept();
  conn.store(open_link(app, second_lobby));
  test::Peer second = second_lobby.accept();

  // Closed only once both of its tasks have ended: the first reader can emit nothing more.
  ASSERT_TRUE(first.wait_closed());
  ASSERT_TRUE(conn.send("to the second"));
  EXPECT_EQ(second.read_line(), "to the second");
  second.send("from the second\n");
  ASSERT_TRUE(app.wait_for_events(1));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {std::string(kMessageEvent), "\"from the second\""}};
  EXPECT_EQ(app.events(), expected);
}

TEST(LobbyLink, ReleasingTheSendingEndLetsTheWriterFinishTheQueue) {
  RecordingApp app;
  test::Listener lobby;
  LobbyLink link = open_link(app, lobby);
  test::Peer peer = lobby.accept();
  {
    LineSender sender = std::move(link.outgoing);
    ASSERT_TRUE(sender.send("one"));
    ASSERT_TRUE(sender.send("two"));
  }
  EXPECT_EQ(peer.read_line(), "one");
  EXPECT_EQ(peer.read_line(), "two");
  // The writer has ended and let go of the socket: once the reader is stopped too, it closes.
  link.reader_task.cancel();
  EXPECT_TRUE(peer.wait_closed());
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace qv::lobby
