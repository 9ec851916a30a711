// Opening the launcher's one connection to the lobby server: which addresses an address
// text names, the connect attempts, the texts the player sees when that fails, and the hello
// line that goes out first.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "common/result.h"
#include "core/app.h"
#include "lobby/lobby_conn.h"
#include "lobby/task.h"

namespace qv::lobby {

// The classes of failure the player's texts tell apart.
enum class ErrorKind {
  ConnectionRefused,
  NotFound,
  AddrNotAvailable,
  TimedOut,
  InvalidInput,  // the address text itself
  Other,
};

// Why no connection could be opened.
struct ConnectError {
  ErrorKind kind = ErrorKind::Other;
  // "Connection refused (os error 111)", "invalid port value", "Name or service not known".
  std::string description;

  // An operating-system error number, sorted into its kind.
  static ConnectError from_system(int code);
  // A failed name lookup (a getaddrinfo result other than success).
  static ConnectError from_lookup(int gai_code);
  static ConnectError invalid_input(std::string text);
};

// The failure text for a connect to `address` (exactly as the page gave it).
std::string connect_error_message(std::string_view address, const ConnectError& error);

// Looks up a host name for stream sockets: its addresses in the resolver's order. Blocks.
using Resolver =
    std::function<Result<std::vector<asio::ip::address>, ConnectError>(const std::string& host)>;

// The system's resolver.
Resolver system_resolver();

// The one address `address` names when it is a literal socket address (dotted IPv4 with a
// port, or a bracketed IPv6 address with a port), else none.
std::optional<asio::ip::tcp::endpoint> literal_socket_address(std::string_view address);

// A background thread (the task command's), never a runtime worker; blocks it while the host
// name is looked up and until connected or failed. Tries each address that `address` names, in
// order, with a non-blocking connect; the first that succeeds wins, else the last attempt's
// error. There is no time limit of our own. The connected socket's executor is `strand`.
Result<asio::ip::tcp::socket, ConnectError> open_connection(std::string_view address,
                                                            const Resolver& resolve,
                                                            const Strand& strand);

// Who the hello line says the player is.
struct HelloIdentity {
  std::string mac;
  std::string nickname;
};

// Any thread; reads `ini` (the emulator's settings file) once or twice. The MAC address is
// the file's SystemParam MacAddress, or "00:00:00:00:00:00". The nickname is the argument
// unchanged when it holds more than white space, else the file's SystemParam NickName (even
// an empty one), else "Player".
HelloIdentity hello_identity(const std::optional<std::string>& nickname,
                             const std::filesystem::path& ini);

// The hello as sent, without its line feed: compact JSON with the keys mac, nickname, type
// ("hello") and version, in that order.
std::string hello_line(const HelloIdentity& who, std::string_view version);

// The task command's background thread; blocks it while connecting. Ends any held connection,
// connects to `address`, starts the relay tasks, sends the hello line as the new link's
// first line and stores the link in `conn` (ending one that an overlapping call stored in
// the meantime). The failure is the text for the page; after a connect failure no
// connection is held.
Status<std::string> lobby_connect(core::App& app, LobbyConn& conn, std::string_view address,
                                  const HelloIdentity& who, const Resolver& resolve);

}  // namespace qv::lobby
