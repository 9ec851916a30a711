// The HTTP client against canned answers from a socket on 127.0.0.1, for what a test server in
// a script cannot show quickly: servers that go silent or answer wrongly, each failure class
// with its text and the transport's own reason, and a body beyond the cap.
#include "feed/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "feed/feed_client.h"
#include "feed/stats.h"
#include "testing/test_support.h"

namespace qv::feed {
namespace {

// A listening socket on 127.0.0.1 at a port the system assigns.
int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 4);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// What a canned server does once its reply is out.
enum class After { Hold, Close };

// Answers every connection with `reply`, then keeps it open and silent until destroyed, or
// closes it.
class CannedServer {
 public:
  explicit CannedServer(std::string reply, After after = After::Hold)
      : reply_(std::move(reply)), after_(after) {
    fd_ = listen_on_loopback(port_);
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
// produces it, with the one-line text a player would read after the lead-in and a piece of the
// transport's own reason kept beside it (none for a failing status).
TEST(HttpTest, FailureClasses) {
  struct Case {
    const char* name;
    std::string reply;
    After after;
    std::string_view scheme;
    HttpFailure kind;
    std::string head;    // the text before " for url (...)"
    std::string reason;  // a part of the reason
  };
  const Case cases[] = {
      {"nothing answers", "", After::Close, "http", HttpFailure::Send, "error sending request",
       "Empty reply from server"},
      {"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", After::Close, "http", HttpFailure::Send,
       "error sending request", "HTTP/0.9"},
      {"status line without a code", "HTTP/1.1 OK\r\n\r\n", After::Close, "http", HttpFailure::Send,
       "error sending request", "Unsupported HTTP version"},
      {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", After::Close, "http", HttpFailure::Send,
       "error sending request", "before its head was complete"},
      {"TLS to a plain server", "HTTP/1.1 200 OK\r\n\r\n", After::Close, "https", HttpFailure::Send,
       "error sending request", "wrong version number"},
      {"silence", "", After::Hold, "http", HttpFailure::Send, "error sending request",
       "Operation too slow"},
      {"client error", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", After::Close, "http",
       HttpFailure::Status, "HTTP status client error (404 Not Found)", ""},
      {"server error", "HTTP/1.1 502 Bad Gateway\r\n\r\n<html>", After::Close, "http",
       HttpFailure::Status, "HTTP status server error (502 Bad Gateway)", ""},
      {"failing status whose body never comes",
       "HTTP/1.1 403 Forbidden\r\nContent-Length: 99\r\n\r\n", After::Hold, "http",
       HttpFailure::Status, "HTTP status client error (403 Forbidden)", ""},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", After::Close, "http",
       HttpFailure::Body, "request or response body error", "97 bytes remaining"},
      {"body stalls", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\np", After::Hold, "http",
       HttpFailure::Body, "request or response body error", "Operation too slow"},
      {"broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", After::Close,
       "http", HttpFailure::Body, "request or response body error", "chunked"},
      {"redirect to a file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n",
       After::Hold, "http", HttpFailure::Redirect, "error following redirect",
       "not an absolute http or https address"},
      {"redirect nowhere", "HTTP/1.1 301 Moved\r\nLocation: http://[::1\r\n\r\n", After::Hold,
       "http", HttpFailure::Redirect, "error following redirect",
       "a Location that makes no address: http://[::1"},
  };
  for (const auto& c : cases) {
    CannedServer server(c.reply, c.after);
    auto r = http_get(server.url(c.scheme), {}, quick_settings());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_TRUE(r.error().text().starts_with(c.head + " for url ("))
        << c.name << ": " << r.error().text();
    if (c.reason.empty())
      EXPECT_EQ(r.error().reason, "") << c.name;
    else
      EXPECT_NE(r.error().reason.find(c.reason), std::string::npos)
          << c.name << ": " << r.error().reason;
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
  EXPECT_EQ(unbuilt.error().reason,
            "certificate file /nonexistent/roots.pem: No such file or "
            "directory (os error 2)");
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

// A TLS server on 127.0.0.1 whose certificate, made for the test by openssl, no trusted root
// has signed. Each connection gets the handshake and nothing more.
class UntrustedTlsServer {
 public:
  explicit UntrustedTlsServer(const std::filesystem::path& folder) {
    const std::string cert = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " -keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null";
    ready_ = std::system(make.c_str()) == 0;
    ctx_ = SSL_CTX_new(TLS_server_method());
    ready_ = ready_ && ctx_ &&
             SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) == 1;
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, client);
        (void)SSL_accept(ssl);  // the client gives up on the certificate
        SSL_free(ssl);
        ::close(client);
      }
    });
  }
  ~UntrustedTlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  bool ready() const { return ready_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/doc"; }

 private:
  bool ready_ = false;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// `request` run in a child process inside a network namespace of its own, where only a loopback
// that is down exists, so nothing leaves the machine. Its error's transport code and reason,
// or none when no namespace can be made here.
std::optional<std::pair<int, std::string>> failure_without_network(
    const std::function<Result<HttpResponse, HttpError>()>& request) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(77);
    auto r = request();
    const std::string line =
        r ? "0 answered" : std::to_string(r.error().transport_code) + " " + r.error().reason;
    (void)!::write(out[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string line;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) line.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const size_t blank = line.find(' ');
  return std::pair{std::atoi(line.substr(0, blank).c_str()), line.substr(blank + 1)};
}

// The system's words on a refused connection, after libcurl's own.
const std::string kRefusal = ": Connection refused (os error " + std::to_string(ECONNREFUSED) + ")";

// A failed lookup, a refused connection and a refused certificate read alike to the player;
// each keeps the transport's own code and words.
TEST(HttpTest, TransportReasonIsKept) {
  const std::string nobody = refused_url();
  auto refused = http_get(nobody, {}, quick_settings());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().transport_code, CURLE_COULDNT_CONNECT);
  EXPECT_TRUE(refused.error().reason.ends_with(kRefusal)) << refused.error().reason;
  EXPECT_EQ(refused.error().detail(), refused.error().text() + ": " + refused.error().reason);

  qv::testing::TempDir folder;
  UntrustedTlsServer tls(folder.path());
  ASSERT_TRUE(tls.ready());
  auto untrusted = http_get(tls.url(), {}, quick_settings());
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().text(), "error sending request for url (" + tls.url() + ")");
  EXPECT_EQ(untrusted.error().transport_code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(untrusted.error().reason.starts_with("SSL certificate problem: "))
      << untrusted.error().reason;

  const std::string far = "http://releases.quorvale.example/doc";
  auto lookup = failure_without_network([&] { return http_get(far, {}, quick_settings()); });
  if (!lookup) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(lookup->first, CURLE_COULDNT_RESOLVE_HOST);
  EXPECT_EQ(lookup->second, "Could not resolve host: releases.quorvale.example");
}

// Where the player's sentence is fixed, the request's failure still rides inside the error.
TEST(HttpTest, FeedErrorsCarryTheRequestFailure) {
  const std::string nobody = refused_url();
  core::Config config;
  config.release_server = nobody.substr(0, nobody.rfind('/'));
  auto manifest = fetch_manifest(config);
  ASSERT_FALSE(manifest);
  EXPECT_TRUE(manifest.error().text().starts_with(
      "Couldn't reach the Quorvale download server: error sending request for url (" +
      manifest_url(config) + "?t="))
      << manifest.error().text();
  EXPECT_TRUE(manifest.error().reason().ends_with(kRefusal));

  auto stats = fetch_stats(config);
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().text(), "Couldn't reach the Quorvale site.");
  ASSERT_TRUE(stats.error().http);
  EXPECT_EQ(stats.error().http->kind, HttpFailure::Send);
  EXPECT_TRUE(stats.error().http->reason.ends_with(kRefusal));
}

}  // namespace
}  // namespace qv::feed
