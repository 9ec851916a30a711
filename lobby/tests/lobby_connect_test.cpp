#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lobby/connect.h"
#include "loopback.h"
#include "testing/quiet_app.h"

namespace qv::lobby {
namespace {

using namespace std::chrono_literals;

// The first call of `version` holds its caller until `release`: a connect can be stopped
// while it builds its hello line.
class GatedApp final : public test::QuietApp {
 public:
  std::string version() const override {
    std::unique_lock lock(mutex_);
    if (calls_++ == 0) {
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return "0.13.1";
  }

  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return calls_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int calls_ = 0;
  bool released_ = false;
};

TEST(LobbyConnect, EachHelloGoesOutOnItsOwnConnection) {
  GatedApp app;
  LobbyConn conn;
  test::Listener first_lobby, second_lobby;
  const HelloIdentity first_player{"00:00:00:00:00:01", "First"};
  const HelloIdentity second_player{"00:00:00:00:00:02", "Second"};

  // The first call is held while it builds its hello; the second runs to the end meanwhile.
  std::thread first([&] {
    EXPECT_TRUE(lobby_connect(app, conn, first_lobby.address(), first_player, system_resolver()));
  });
  test::Peer first_peer = first_lobby.accept();
  app.wait_until_held();
  ASSERT_TRUE(lobby_connect(app, conn, second_lobby.address(), second_player, system_resolver()));
  test::Peer second_peer = second_lobby.accept();
  // Its hello is out before the first call goes on: a displaced link may drop what it still
  // has queued, so reading it afterwards would race the displacement.
  EXPECT_EQ(second_peer.read_line(), hello_line(second_player, "0.13.1"));
  app.release();
  first.join();

  EXPECT_TRUE(second_peer.wait_closed(5s)) << "the displaced connection stays open";
  EXPECT_EQ(first_peer.read_line(), hello_line(first_player, "0.13.1"));
  ASSERT_TRUE(conn.send("next"));
  EXPECT_EQ(first_peer.read_line(), "next");
}

}  // namespace
}  // namespace qv::lobby
