// The HTTP client against canned answers from a socket on 127.0.0.1, for what a test server in
// a script cannot show quickly: a server that goes silent, and a body beyond the cap.
#include "feed/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "feed/feed_client.h"

namespace qv::launcher::feed {
namespace {

// Answers every connection with `reply` and then keeps it open, silent, until destroyed.
class CannedServer {
 public:
  // The port is left at 0, so the kernel picks a free one, and getsockname reads it back for
  // url(). Listening starts before the thread does, so a request made right after construction is
  // queued rather than refused.
  explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Serves one connection: takes one read of the request, sends the reply, then holds the socket
    // open so that the client meets silence instead of an end of stream.
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buf[4096];
      (void)::recv(client, buf, sizeof buf, 0);
      (void)::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::close(client);
    });
  }
  // The flag ends the holding loop, and on Linux the shutdown wakes an accept that is still
  // waiting. Both must come before the join, which would otherwise wait forever.
  ~CannedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/doc"; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

HttpSettings quick_settings() {
  HttpSettings s;
  s.stall_limit = std::chrono::seconds(1);
  return s;
}

TEST(HttpTest, SilentServerEndsAsNoResponse) {
  CannedServer server("");
  auto r = http_get(server.url(), {}, quick_settings());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "error sending request for url (" + server.url() + ")");
}

// One of the 100 promised bytes arrives before the silence, so the status and headers are already
// in and the failure has the Body kind.
TEST(HttpTest, SilenceAfterTheHeadersIsABodyFailure) {
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\np");
  auto r = http_get(server.url(), {}, quick_settings());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpFailure::Body);
  EXPECT_EQ(r.error().text(), "request or response body error for url (" + server.url() + ")");
}

TEST(HttpTest, BodyBeyondTheCapIsRefused) {
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'));
  HttpSettings s = quick_settings();
  // The body is 64 bytes, so a single byte over the cap is enough for a refusal.
  s.max_body_bytes = 63;
  auto r = http_get(server.url(), {}, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpFailure::Body);
}

TEST(HttpTest, CacheBustingQuery) {
  const std::regex plain(R"(https://r\.example/installer/latest\.json\?t=(\d+)-(\d+))");
  // An address that already has a query gets "&t=", one without gets "?t=".
  const std::regex more(R"(https://r\.example/a\?b=1&t=(\d+)-(\d+))");
  std::smatch first, second;
  const std::string a = cache_bust_url("https://r.example/installer/latest.json");
  const std::string b = cache_bust_url("https://r.example/a?b=1");
  ASSERT_TRUE(std::regex_match(a, first, plain)) << a;
  ASSERT_TRUE(std::regex_match(b, second, more)) << b;
  // The second number grows by one per call, which keeps two addresses made within the same
  // millisecond apart.
  EXPECT_EQ(std::stoull(second[2]), std::stoull(first[2]) + 1);
  // Thirteen digits without a leading zero fit a count of milliseconds since 1970 for dates from
  // 2001 to 2286.
  EXPECT_EQ(first[1].length(), 13);
  EXPECT_NE(first[1].str().front(), '0');
}

TEST(HttpTest, MillisecondsSince1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_millis(epoch), 0u);
  // 1,500,999 microseconds are 1500.999 milliseconds; the fraction is dropped, not rounded.
  EXPECT_EQ(unix_millis(epoch + microseconds(1'500'999)), 1500u);
  // Times before 1970 give 0, be it by a microsecond or by 365 days.
  EXPECT_EQ(unix_millis(epoch - microseconds(1)), 0u);
  EXPECT_EQ(unix_millis(epoch - hours(24 * 365)), 0u);
}

}  // namespace
}  // namespace qv::launcher::feed
