// The HTTP client against canned answers from a socket on 127.0.0.1, for what a test server in
// a script cannot show quickly: servers that go silent or answer wrongly, each failure class
// with its text, and a body beyond the cap.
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

namespace qv::feed {
namespace {

// What a canned server does once its reply is out.
enum class After { Hold, Close };

// Answers every connection with `reply`, then keeps it open and silent until destroyed, or
// closes it.
class CannedServer {
 public:
  explicit CannedServer(std::string reply, After after = After::Hold)
      : reply_(std::move(reply)), after_(after) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buf[4096];
        (void)::recv(client, buf, sizeof buf, 0);
        (void)::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        while (after_ == After::Hold && !stop_)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(client);
      }
    });
  }
  ~CannedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/doc";
  }

 private:
  std::string reply_;
  After after_;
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
  s.max_body_bytes = 63;
  auto r = http_get(server.url(), {}, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpFailure::Body);
}

// Every class of failure the client reports, each from a server (or an address) that
// produces it, with the one-line text a player would read after the lead-in.
TEST(HttpTest, FailureClasses) {
  struct Case {
    const char* name;
    std::string reply;
    After after;
    std::string_view scheme;
    HttpFailure kind;
    std::string head;  // the text before " for url (...)"
  };
  const Case cases[] = {
      {"nothing answers", "", After::Close, "http", HttpFailure::Send, "error sending request"},
      {"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", After::Close, "http", HttpFailure::Send,
       "error sending request"},
      {"status line without a code", "HTTP/1.1 OK\r\n\r\n", After::Close, "http", HttpFailure::Send,
       "error sending request"},
      {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", After::Close, "http", HttpFailure::Send,
       "error sending request"},
      {"TLS to a plain server", "HTTP/1.1 200 OK\r\n\r\n", After::Close, "https", HttpFailure::Send,
       "error sending request"},
      {"silence", "", After::Hold, "http", HttpFailure::Send, "error sending request"},
      {"client error", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", After::Close, "http",
       HttpFailure::Status, "HTTP status client error (404 Not Found)"},
      {"server error", "HTTP/1.1 502 Bad Gateway\r\n\r\n<html>", After::Close, "http",
       HttpFailure::Status, "HTTP status server error (502 Bad Gateway)"},
      {"failing status whose body never comes",
       "HTTP/1.1 403 Forbidden\r\nContent-Length: 99\r\n\r\n", After::Hold, "http",
       HttpFailure::Status, "HTTP status client error (403 Forbidden)"},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", After::Close, "http",
       HttpFailure::Body, "request or response body error"},
      {"body stalls", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\np", After::Hold, "http",
       HttpFailure::Body, "request or response body error"},
      {"broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", After::Close,
       "http", HttpFailure::Body, "request or response body error"},
      {"redirect to a file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n",
       After::Hold, "http", HttpFailure::Redirect, "error following redirect"},
      {"redirect nowhere", "HTTP/1.1 301 Moved\r\nLocation: http://[::1\r\n\r\n", After::Hold,
       "http", HttpFailure::Redirect, "error following redirect"},
  };
  for (const auto& c : cases) {
    CannedServer server(c.reply, c.after);
    auto r = http_get(server.url(c.scheme), {}, quick_settings());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_TRUE(r.error().text().starts_with(c.head + " for url ("))
        << c.name << ": " << r.error().text();
  }
}

// An address on 127.0.0.1 where nothing listens.
std::string refused_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/doc";
}

TEST(HttpTest, FailuresWithoutAnAnswer) {
  const std::string nobody = refused_url();
  auto refused = http_get(nobody, {}, quick_settings());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "error sending request for url (" + nobody + ")");
  auto unparsed = http_get("no scheme here", {}, quick_settings());
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error().text(), "builder error for url (no scheme here)");
  // A client that cannot be built belongs to no request: its text names none.
  HttpSettings s = quick_settings();
  s.ca_bundle_file = "/nonexistent/roots.pem";
  auto unbuilt = http_get("https://127.0.0.1:1/doc", {}, s);
  ASSERT_FALSE(unbuilt);
  EXPECT_EQ(unbuilt.error().text(), "builder error");
}

TEST(HttpTest, BodiesAreNeverDecoded) {
  // A compressed body or one that is not UTF-8 arrives as sent: decoding cannot fail.
  const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xfe", 12);
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\n" +
                      gzip);
  auto r = http_get(server.url(), {}, quick_settings());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, gzip);
}

TEST(HttpTest, CacheBustingQuery) {
  const std::regex plain(R"(https://r\.example/installer/latest\.json\?t=(\d+)-(\d+))");
  const std::regex more(R"(https://r\.example/a\?b=1&t=(\d+)-(\d+))");
  std::smatch first, second;
  const std::string a = cache_bust_url("https://r.example/installer/latest.json");
  const std::string b = cache_bust_url("https://r.example/a?b=1");
  ASSERT_TRUE(std::regex_match(a, first, plain)) << a;
  ASSERT_TRUE(std::regex_match(b, second, more)) << b;
  EXPECT_EQ(std::stoull(second[2]), std::stoull(first[2]) + 1);
  EXPECT_EQ(first[1].length(), 13);
  EXPECT_NE(first[1].str().front(), '0');
}

TEST(HttpTest, MillisecondsSince1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_millis(epoch), 0u);
  EXPECT_EQ(unix_millis(epoch + microseconds(1'500'999)), 1500u);
  EXPECT_EQ(unix_millis(epoch - microseconds(1)), 0u);
  EXPECT_EQ(unix_millis(epoch - hours(24 * 365)), 0u);
}

}  // namespace
}  // namespace qv::feed
