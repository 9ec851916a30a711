/*
 * Checks each stage of opening a lobby connection on its own: the text shown for a failed connect,
 * the parsing of literal addresses, the opening of the socket and the hello line. The tests of
 * opening a socket pass in a fake resolver, and those that need a server listen on the loopback
 * address, so no outcome rests on real name lookup. The resolver's record of hosts and threads
 * shows whether a lookup took place, and where. Expected system texts and error numbers are those
 * of Linux.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <string>
#include <thread>

#include "build_config.h"
#include "core/runtime.h"
#include "lobby/connect.h"
#include "loopback.h"

namespace qv::lobby {
namespace {

using asio::ip::make_address;

TEST(ConnectErrorMessage, ChoosesTheTextByKindOfError) {
  // Built from the configured default address, so the expectation follows the build instead of
  // repeating the address.
  const std::string lookup =
      "Couldn't look up lobby.test:27400.\n\nThe address may be mistyped, or your connection "
      "may be down. If you've changed this from the default, set it back to " +
      std::string(build_config::kDefaultLobbyAddress) + ".";
  const std::string timed_out =
      "Couldn't reach the lobby at lobby.test:27400 \u2014 the connection timed out.\n\n"
      "That usually means a dropped internet connection, or a firewall blocking outbound port "
      "27400. This is separate from PPSSPP's own ad-hoc settings; the game is unaffected.";
  // Two system codes share the lookup text and a timeout has its own. The other rows get the
  // general prefix followed by the error's description, which ends in "(os error N)" only for
  // errors made from a system code.
  const struct {
    ConnectError error;
    std::string text;
  } cases[] = {
      {ConnectError::from_system(ENOENT), lookup},
      {ConnectError::from_system(EADDRNOTAVAIL), lookup},
      {ConnectError::from_system(ETIMEDOUT), timed_out},
      {ConnectError::from_system(EHOSTUNREACH),
       "Couldn't reach the lobby at lobby.test:27400: No route to host (os error 113)"},
      {ConnectError::invalid_input("invalid port value"),
       "Couldn't reach the lobby at lobby.test:27400: invalid port value"},
      {ConnectError::from_lookup(EAI_NONAME),
       "Couldn't reach the lobby at lobby.test:27400: Name or service not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.description);
    EXPECT_EQ(connect_error_message("lobby.test:27400", c.error), c.text);
  }
  // Only the opening of this text is compared; the advice after the blank line can be reworded
  // without failing here.
  EXPECT_TRUE(connect_error_message("10.0.0.1:1", ConnectError::from_system(ECONNREFUSED))
                  .starts_with("The lobby at 10.0.0.1:1 isn't running right now.\n\n"));
}

TEST(LiteralSocketAddress, AcceptsOnlyAnAddressWithAPort) {
  using asio::ip::tcp;
  EXPECT_EQ(literal_socket_address("127.0.0.1:27400"),
            tcp::endpoint(make_address("127.0.0.1"), 27400));
  // The ends of the port range, 0 and 65535, are both accepted. The mapped address below must come
  // back as the IPv6 address it was written as, not turned into 1.2.3.4.
  EXPECT_EQ(literal_socket_address("[::1]:0"), tcp::endpoint(make_address("::1"), 0));
  EXPECT_EQ(literal_socket_address("[::ffff:1.2.3.4]:65535"),
            tcp::endpoint(make_address("::ffff:1.2.3.4"), 65535));
  // Each text breaks one rule: a host name, too few octets, a missing or empty port, a port past
  // 65535, a sign, a leading space, IPv6 without brackets, IPv4 inside them, an octet above 255.
  for (const char* text :
       {"localhost:27400", "1.2.3:80", "1.2.3.4", "1.2.3.4:", "1.2.3.4:65536", "1.2.3.4:+80",
        " 1.2.3.4:80", "[::1]", "[::1]:", "::1:80", "[1.2.3.4]:80", "256.1.1.1:80"}) {
    EXPECT_EQ(literal_socket_address(text), std::nullopt) << text;
  }
}

// A resolver that answers from a table and notes the hosts and threads it was called on.
struct FakeResolver {
  // Given back unchanged on every call, whatever the host: either a list of addresses or an error.
  Result<std::vector<asio::ip::address>, ConnectError> answer;
  std::vector<std::string> hosts;
  std::vector<std::thread::id> threads;

  // The returned function captures `this`, so the fake must stay in place and outlive it. The
  // records are written without a lock.
  Resolver seam() {
    return [this](const std::string& host) {
      hosts.push_back(host);
      threads.push_back(std::this_thread::get_id());
      return answer;
    };
  }
};

Strand new_strand() {
  return asio::make_strand(core::shared_runtime());
}

TEST(OpenConnection, ReportsAHostThatDoesNotResolve) {
  FakeResolver resolver{Err{ConnectError::from_lookup(EAI_NONAME)}};
  auto socket = open_connection("nowhere.test:27400", resolver.seam(), new_strand());
  ASSERT_FALSE(socket);
  EXPECT_EQ(connect_error_message("nowhere.test:27400", socket.error()),
            "Couldn't reach the lobby at nowhere.test:27400: Name or service not known");
  // The port is split off before the lookup: the resolver sees the bare host.
  EXPECT_EQ(resolver.hosts, std::vector<std::string>{"nowhere.test"});
  // Fatal on failure, because the next check indexes the first element.
  ASSERT_EQ(resolver.threads.size(), 1u);
  // The caller already is a thread that may block: no hop to another and wait for it.
  EXPECT_EQ(resolver.threads[0], std::this_thread::get_id()) << "looked up on another thread";
}

TEST(OpenConnection, ReportsAnEmptyAnswer) {
  // An empty list is a success for the resolver; open_connection itself has to turn it into an
  // error.
  FakeResolver resolver{std::vector<asio::ip::address>{}};
  auto socket = open_connection("empty.test:27400", resolver.seam(), new_strand());
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(socket.error().description, "could not resolve to any address");
  EXPECT_EQ(resolver.hosts, std::vector<std::string>{"empty.test"});
}

TEST(OpenConnection, TriesTheAddressesInOrderUntilOneAnswers) {
  test::Listener lobby;
  // 127.0.0.2 is loopback too, but nothing listens there on this port.
  FakeResolver resolver{std::vector{make_address("127.0.0.2"), make_address("127.0.0.1")}};
  auto socket =
      open_connection("lobby.test:" + std::to_string(lobby.port()), resolver.seam(), new_strand());
  ASSERT_TRUE(socket) << socket.error().description;
  // The peer's address tells which attempt won; success alone would not show it.
  EXPECT_EQ(socket->remote_endpoint().address(), make_address("127.0.0.1"));
  lobby.accept();
}

TEST(OpenConnection, GivesTheErrorOfTheLastAttempt) {
  test::Listener lobby;
  const std::string port = std::to_string(lobby.port());
  // The port was just assigned by the system and is now closed, so connecting to it is refused.
  // With one address in the answer, the first attempt is also the last.
  lobby.close();
  FakeResolver resolver{std::vector{make_address("127.0.0.1")}};
  auto socket = open_connection("lobby.test:" + port, resolver.seam(), new_strand());
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().kind, ErrorKind::ConnectionRefused);
  EXPECT_EQ(socket.error().description, "Connection refused (os error 111)");
}

TEST(OpenConnection, NeverLooksUpALiteralAddress) {
  test::Listener lobby;
  // Any lookup would fail, so a connected socket together with an empty host list shows that the
  // resolver was bypassed.
  FakeResolver resolver{Err{ConnectError::from_lookup(EAI_NONAME)}};
  auto socket = open_connection(lobby.address(), resolver.seam(), new_strand());
  ASSERT_TRUE(socket) << socket.error().description;
  EXPECT_TRUE(resolver.hosts.empty());
}

TEST(HelloLine, KeysInByteOrderAndTextEscaped) {
  EXPECT_EQ(hello_line({"00:00:00:00:00:00", "Player"}, "0.13.1"),
            R"({"mac":"00:00:00:00:00:00","nickname":"Player","type":"hello","version":"0.13.1"})");
  // The quote and the line feed are escaped, while the two bytes of the accented letter pass
  // through as they are. A raw line feed would cut the hello in two, since lines end at one. An
  // empty mac is still written.
  EXPECT_EQ(
      hello_line({"", "a\"b\n\xc3\xa9"}, "1"),
      "{\"mac\":\"\",\"nickname\":\"a\\\"b\\n\xc3\xa9\",\"type\":\"hello\",\"version\":\"1\"}");
}

}  // namespace
}  // namespace qv::lobby
