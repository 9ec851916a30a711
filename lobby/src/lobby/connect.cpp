/*
 * Turns a lobby address into a running link. lobby_connect drops the current link, gets a socket
 * from open_connection, hands it to start_relay, sends the hello and stores the new link. An
 * address is first read as a literal IP and port; only when that fails does it go to the resolver,
 * and the resulting endpoints are tried in turn on the calling thread. Failures travel as
 * ConnectError and become text for the player in connect_error_message.
 */
#include "lobby/connect.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "common/json_out.h"
#include "common/system_error.h"
#include "common/utf8.h"
#include "core/runtime.h"
#include "lobby/relay.h"
#include "ppsspp/ini.h"

namespace qv::lobby {

using asio::ip::tcp;

namespace {

// The platform's standard classification of the error numbers the texts tell apart.
ErrorKind kind_of_system_error(int code) {
  switch (code) {
    case ECONNREFUSED:
      return ErrorKind::ConnectionRefused;
    case ENOENT:
      return ErrorKind::NotFound;
    case EADDRNOTAVAIL:
      return ErrorKind::AddrNotAvailable;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    default:
      return ErrorKind::Other;
  }
}

ConnectError from_error_code(const asio::error_code& ec) {
  // Only system codes are errno values. Numbers of other categories can coincide with them: asio's
  // end-of-file code is 2, which would read as ENOENT, so for those just the message is kept.
  if (ec.category() == asio::system_category()) return ConnectError::from_system(ec.value());
  return ConnectError{ErrorKind::Other, ec.message()};
}

std::string refused_text(std::string_view address) {
  return "The lobby at " + std::string(address) +
         " isn't running right now.\n\n"
         "Your connection and settings are fine \u2014 we reached the machine, but nothing "
         "answered on that port. This is on the Quorvale's side and there's nothing to change "
         "here. Try again in a little while.\n\n"
         "Your game is unaffected: the ad-hoc server FFT itself uses is separate, so anything "
         "already arranged still works.";
}

std::string lookup_text(std::string_view address) {
  return "Couldn't look up " + std::string(address) +
         ".\n\n"
         "The address may be mistyped, or your connection may be down. If you've changed this "
         "from the default, set it back to " +
         std::string(build_config::kDefaultLobbyAddress) + ".";
}

std::string timed_out_text(std::string_view address) {
  return "Couldn't reach the lobby at " + std::string(address) +
         " \u2014 the connection timed out.\n\n"
         "That usually means a dropped internet connection, or a firewall blocking outbound "
         "port 27400. This is separate from PPSSPP's own ad-hoc settings; the game is "
         "unaffected.";
}

// A decimal port number from 0 to 65535, digits only.
std::optional<unsigned short> parse_port(std::string_view text) {
  unsigned short port = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // from_chars fails on a value that does not fit 16 bits: 65535 passes, 65536 gives none. Leading
  // zeros are accepted, so "0080" is 80.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// Splits at the last colon and looks the host up on the calling thread, which it blocks.
Result<std::vector<tcp::endpoint>, ConnectError> resolve_address(std::string_view address,
                                                                 const Resolver& resolve) {
  // The last colon lets an IPv6 address without brackets through: "::1:27400" splits into host
  // "::1" and port 27400. The port is checked before the lookup, so a bad one fails without
  // waiting for the resolver.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos)
    return Err{ConnectError::invalid_input("invalid socket address")};
  const auto port = parse_port(address.substr(colon + 1));
  if (!port) return Err{ConnectError::invalid_input("invalid port value")};
  const std::string host(address.substr(0, colon));

  const auto addresses = TRY(resolve(host));

  std::vector<tcp::endpoint> endpoints;
  endpoints.reserve(addresses.size());
  for (const auto& ip : addresses) endpoints.emplace_back(ip, *port);
  return endpoints;
}

}  // namespace

ConnectError ConnectError::from_system(int code) {
  return ConnectError{kind_of_system_error(code), common::os_error_text(code)};
}

ConnectError ConnectError::from_lookup(int gai_code) {
  // EAI_SYSTEM means that the real cause is in errno, so this has to run right after getaddrinfo,
  // before another call can change it.
  if (gai_code == EAI_SYSTEM) return from_system(errno);
  return ConnectError{ErrorKind::Other, gai_strerror(gai_code)};
}

ConnectError ConnectError::invalid_input(std::string text) {
  return ConnectError{ErrorKind::InvalidInput, std::move(text)};
}

std::string connect_error_message(std::string_view address, const ConnectError& error) {
  switch (error.kind) {
    case ErrorKind::ConnectionRefused:
      return refused_text(address);
    case ErrorKind::NotFound:
    case ErrorKind::AddrNotAvailable:
      return lookup_text(address);
    case ErrorKind::TimedOut:
      return timed_out_text(address);
    // These kinds have no text of their own; the player sees the address followed by the error's
    // description, such as "invalid port value".
    case ErrorKind::InvalidInput:
    case ErrorKind::Other:
      break;
  }
  return "Couldn't reach the lobby at " + std::string(address) + ": " + error.description;
}

Resolver system_resolver() {
  return [](const std::string& host) -> Result<std::vector<asio::ip::address>, ConnectError> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a fixed socket type getaddrinfo would list the same address once per type, and each
    // would be tried again.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0)
      return Err{ConnectError::from_lookup(rc)};
    std::vector<asio::ip::address> addresses;
    for (const addrinfo* it = list; it; it = it->ai_next) {
      if (it->ai_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
        // asio wants the IPv4 address as a number in host byte order, hence ntohl. The IPv6 bytes
        // below keep their network order, and the scope id goes along because link-local addresses
        // cannot be reached without it.
        addresses.emplace_back(asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)));
      } else if (it->ai_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(it->ai_addr);
        asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr),
                  bytes.begin());
        addresses.emplace_back(asio::ip::address_v6(bytes, v6->sin6_scope_id));
      }
    }
    // The addresses were copied out above, so the list can go.
    freeaddrinfo(list);
    return addresses;
  };
}

std::optional<tcp::endpoint> literal_socket_address(std::string_view address) {
  asio::error_code ec;
  if (address.starts_with('[')) {
    // For "[::1]:80" this is 4, the index of the bracket: the address is the 3 characters from
    // index 1 and the port starts at index 6.
    const std::size_t close = address.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const auto port = parse_port(address.substr(close + 2));
    const auto ip = asio::ip::make_address_v6(std::string(address.substr(1, close - 1)), ec);
    if (!port || ec) return std::nullopt;
    return tcp::endpoint(ip, *port);
  }
  // The first colon is enough for IPv4. An IPv6 address without brackets leaves colons in the port
  // text, which parse_port refuses.
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(address.substr(colon + 1));
  const auto ip = asio::ip::make_address_v4(std::string(address.substr(0, colon)), ec);
  if (!port || ec) return std::nullopt;
  return tcp::endpoint(ip, *port);
}

Result<tcp::socket, ConnectError> open_connection(std::string_view address, const Resolver& resolve,
                                                  const Strand& strand) {
  std::vector<tcp::endpoint> endpoints;
  if (auto literal = literal_socket_address(address)) {
    endpoints.push_back(*literal);
  } else {
    endpoints = TRY(resolve_address(address, resolve));
  }

  // Each attempt runs on a context of this thread's own, so waiting for it needs no runtime
  // worker; the winner moves to the connection's strand.
  asio::io_context io;
  std::optional<ConnectError> last_error;
  for (const auto& endpoint : endpoints) {
    tcp::socket attempt(io);
    asio::error_code result;
    // The handler writes to a local of this loop pass, which is sound because io.run() below
    // returns only after the handler has run.
    attempt.async_connect(endpoint, [&result](const asio::error_code& ec) { result = ec; });
    // run() leaves the context stopped once it is out of work. Without the restart, the second
    // attempt's run() would return at once with result still clear, and an unconnected socket
    // would pass for a success.
    io.restart();
    io.run();
    if (!result) {
      // The attempt is tied to the local io context, which ends with this call, so its native
      // handle is moved into a socket on the strand.
      tcp::socket connected(strand);
      asio::error_code ec;
      const auto handle = attempt.release(ec);
      if (!ec) connected.assign(endpoint.protocol(), handle, ec);
      if (!ec) return connected;
      // After release no socket object owns the handle, so when assign fails it must be closed
      // here or it would leak.
      if (handle >= 0) ::close(handle);
      result = ec;
    }
    // Later failures overwrite earlier ones, so the caller learns only why the last endpoint
    // failed.
    last_error = from_error_code(result);
  }
  // Reached without an error only when the resolver succeeded with an empty list, as the loop then
  // never ran.
  if (!last_error) return Err{ConnectError::invalid_input("could not resolve to any address")};
  return Err{std::move(*last_error)};
}

HelloIdentity hello_identity(const std::optional<std::string>& nickname,
                             const std::filesystem::path& ini) {
  HelloIdentity who;
  who.mac = ppsspp::ini_get(ini, "SystemParam", "MacAddress").value_or("00:00:00:00:00:00");
  // A nickname of nothing but white space counts as not given; any other is used as it stands,
  // without trimming.
  if (nickname && !common::trim_white_space(*nickname).empty()) {
    who.nickname = *nickname;
  } else {
    who.nickname = ppsspp::ini_get(ini, "SystemParam", "NickName").value_or("Player");
  }
  return who;
}

std::string hello_line(const HelloIdentity& who, std::string_view version) {
  // A sorted-key object: the keys come out as mac, nickname, type, version.
  const nlohmann::json hello = {{"type", "hello"},
                                {"nickname", who.nickname},
                                {"mac", who.mac},
                                {"version", std::string(version)}};
  return common::compact_json_sorted(hello);
}

Status<std::string> lobby_connect(core::App& app, LobbyConn& conn, std::string_view address,
                                  const HelloIdentity& who, const Resolver& resolve) {
  // Comes before the attempt, so it takes effect even when the new connection fails.
  conn.disconnect();
  Strand strand = asio::make_strand(core::shared_runtime());
  tcp::socket socket =
      TRY_MAP(open_connection(address, resolve, strand),
              [&](const ConnectError& e) { return connect_error_message(address, e); });

  asio::error_code ignored;  // Nagle off is only a matter of latency
  socket.set_option(tcp::no_delay(true), ignored);
  LobbyLink link = start_relay(app, std::move(socket), strand);

  // The hello goes out on this link itself before the link is stored, so it is the first
  // line of this connection even when another connect runs alongside: sent through the
  // slot, it could land on the other call's connection instead.
  const bool sent = link.outgoing.send(hello_line(who, app.version()));
  // The link is moved away here, so the send had to come first. It is stored even when the hello
  // could not be sent, and the caller then gets the error below.
  conn.store(std::move(link));
  if (!sent) return Err{std::string(send_error_message(SendError::ConnectionClosed))};
  return Ok{};
}

}  // namespace qv::lobby
