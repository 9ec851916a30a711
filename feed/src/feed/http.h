// The launcher's HTTP client: one GET over http or https, with a client built for that one
// request and dropped after it.
//
// What every request does: sends "Accept: */*" and no user agent and no Accept-Encoding
// (bodies arrive as the server sends them); follows at most 10 redirects in a row, only to
// http and https; takes proxies from HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY in
// upper or lower case; verifies servers against the compiled-in root certificates (or the
// bundle file that replaces them); treats a final status of 400 or above as a failure. The
// program sets no time limit of its own beyond ending a transfer that has stalled completely.
//
// Thread-safety: any thread; calls share nothing. Blocks until the transfer ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::feed {

struct HttpSettings {
  // PEM certificates trusted in place of the compiled-in set.
  std::optional<std::string> ca_bundle_file;
  // A transfer that moves no data at all for this long ends as a failure.
  std::chrono::seconds stall_limit{120};
  // Bodies are held in memory; a larger one is a body failure rather than exhausted memory.
  std::size_t max_body_bytes = std::size_t{1} << 30;
};

struct HttpHeader {
  std::string_view name;
  std::string_view value;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // the bytes as received
};

enum class HttpFailure {
  Client,    // the client cannot be built (the trusted certificates cannot be loaded)
  Builder,   // the request cannot be set up (an address that does not parse included)
  Send,      // no response: name resolution, connection, TLS, silence
  Redirect,  // more than 10 redirects, or one that cannot be followed
  Status,    // a final status of 400 or above
  Body,      // the body could not be read to its end
};

struct HttpError {
  HttpFailure kind;
  std::string url;  // the address of the request that failed, query included
  int status = 0;   // Status only
  // Why the transport gave up, in its own words ("Could not resolve host: x.example",
  // "Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused", the TLS library's
  // verdict), or the client's own reason where no transfer failed ("more than 10 redirects");
  // empty for a Status failure. Never part of `text()`: kept for tests and logs.
  std::string reason;
  int transport_code = 0;  // libcurl's CURLcode of the failed transfer; 0 when none

  // One line: "HTTP status client error (404 Not Found) for url (https://...)".
  std::string text() const;
  // `text()` followed by the reason, for logs: "error sending request for url (...): Could not
  // resolve host: x.example".
  std::string detail() const;
};

// The compiled-in root certificates, PEM.
std::string_view builtin_ca_bundle();

// Any thread; blocks. One GET of `url` with `headers` added in order.
Result<HttpResponse, HttpError> http_get(std::string_view url, std::span<const HttpHeader> headers,
                                         const HttpSettings& settings);

// The parts of an absolute address that say where it leads.
struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // the scheme's default when none is written
};

// None when `url` is not an absolute address.
std::optional<UrlOrigin> url_origin(std::string_view url);

// The standard reason phrase of a status code ("Not Found"), as error texts name it.
std::string_view reason_phrase(int status);

}  // namespace qv::feed
