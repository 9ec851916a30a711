#include "feed/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/file_io.h"
#include "common/system_error.h"
#include "common/utf8.h"

namespace qv::feed {
namespace {

constexpr int kMaxRedirects = 10;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The first of the variables that is set and not empty.
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

// libcurl reads only the lower-case http_proxy; both cases count here, for every scheme.
std::string proxy_for(const std::string& scheme) {
  std::string proxy = scheme == "https" ? first_env({"https_proxy", "HTTPS_PROXY"})
                                        : first_env({"http_proxy", "HTTP_PROXY"});
  if (proxy.empty()) proxy = first_env({"all_proxy", "ALL_PROXY"});
  return proxy;
}

// Why a hop ended before libcurl finished it.
enum class Stop {
  None,
  Status,     // a final status of 400 or above: its body is not wanted
  Redirect,   // a redirect to follow: its body is not wanted either
  OverLimit,  // a body past the cap
};

// State of one hop of the request, filled by the callbacks.
struct Hop {
  const HttpSettings* settings;
  CURL* easy;
  std::string body;
  long status = 0;
  bool headers_done = false;
  std::string location;  // of the answer whose head is being read, trimmed
  Stop stop = Stop::None;
  char curl_message[CURL_ERROR_SIZE] = {};  // libcurl's own words on a failed transfer
};

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Doubling copies the body into a buffer twice its size, so near the cap it would hold almost
// two bodies at once. A body past a quarter of the cap moves once more, into a buffer of the
// whole cap, whose pages cost memory only as they are filled.
std::size_t grown_capacity(std::size_t capacity, std::size_t needed, std::size_t cap) {
  const std::size_t doubled = std::max(needed, capacity * 2);
  return doubled > cap / 2 ? cap : doubled;
}

// The head of a final answer is complete: whether its body is wanted at all.
bool body_wanted(Hop& hop) {
  hop.headers_done = true;
  if (hop.status >= 400) {
    hop.stop = Stop::Status;
    return false;
  }
  if (is_followed_redirect(hop.status) && !hop.location.empty()) {
    hop.stop = Stop::Redirect;
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length > 0 && static_cast<std::uint64_t>(length) > hop.settings->max_body_bytes) {
    hop.stop = Stop::OverLimit;  // the whole body could never be held
    return false;
  }
  if (length > 0) hop.body.reserve(static_cast<std::size_t>(length));
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  constexpr std::string_view kLocation = "location:";
  if (line.starts_with("HTTP/")) hop.location.clear();  // a new answer begins
  if (line.size() > kLocation.size() &&
      common::equals_ascii_ci(line.substr(0, kLocation.size()), kLocation))
    hop.location = common::trim_white_space(line.substr(kLocation.size()));
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {  // informational answers come before the real one
      hop.status = status;
      if (!body_wanted(hop)) return 0;  // ends the transfer
    }
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  const std::size_t cap = hop.settings->max_body_bytes;
  if (n > cap - hop.body.size()) {
    hop.stop = Stop::OverLimit;
    return 0;
  }
  const std::size_t needed = hop.body.size() + n;
  if (needed > hop.body.capacity())
    hop.body.reserve(grown_capacity(hop.body.capacity(), needed, cap));
  hop.body.append(data, n);
  return n;
}

// A Location read against the address that sent it; none when it makes no address. Any
// scheme is kept here, so that the caller can refuse it by name.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// The trusted certificates, or why they cannot be had.
Result<std::string, std::string> load_ca_bundle(const HttpSettings& settings) {
  if (!settings.ca_bundle_file) return Value{std::string(builtin_ca_bundle())};
  std::string bytes =
      TRY_MAP(common::read_file(*settings.ca_bundle_file), [&](const common::SystemError& e) {
        return "certificate file " + *settings.ca_bundle_file + ": " + e.text();
      });
  if (bytes.empty()) return Err{"certificate file " + *settings.ca_bundle_file + " is empty"};
  return Value{std::move(bytes)};
}

// Everything of the client that is the same for every hop; the first option refused.
CURLcode configure(CURL* easy, const std::string& ca_bundle, const HttpSettings& settings,
                   curl_slist* headers, Hop& hop) {
  curl_blob blob{const_cast<char*>(ca_bundle.data()), ca_bundle.size(), CURL_BLOB_NOCOPY};
  CURLcode first = CURLE_OK;
  auto set = [&first](CURLcode c) {
    if (first == CURLE_OK) first = c;
  };
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.curl_message));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));  // followed here, hop by hop
  set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  // Only the compiled-in (or given) roots: no system store, no folder of certificates.
  set(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(settings.stall_limit.count())));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop));
  const std::string no_proxy = first_env({"no_proxy", "NO_PROXY"});
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.empty() ? nullptr : no_proxy.c_str()));
  return first;
}

// libcurl's words on `code`: the message of the failed transfer when it left one, else the
// code's general description. A failed connection gets the system's error behind it, which
// libcurl's message leaves out ("Couldn't connect to server" for a refused one); other
// failures are not given it, since it may stay from an earlier address that was tried.
std::string transport_reason(CURLcode code, const char* message, long os_errno) {
  std::string_view text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string reason = text.empty() ? std::string(curl_easy_strerror(code)) : std::string(text);
  if (code == CURLE_COULDNT_CONNECT && os_errno != 0)
    reason += ": " + common::os_error_text(static_cast<int>(os_errno));
  return reason;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string text(url);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto part = [&parsed](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return UrlOrigin{*scheme, *host, std::atoi(port->c_str())};
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

std::string HttpError::text() const {
  std::string head;
  switch (kind) {
    case HttpFailure::Client:
      return "builder error";  // no request was made
    case HttpFailure::Builder:
      head = "builder error";
      break;
    case HttpFailure::Send:
      head = "error sending request";
      break;
    case HttpFailure::Redirect:
      head = "error following redirect";
      break;
    case HttpFailure::Status: {
      head = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
      head += std::to_string(status) + " " + std::string(reason_phrase(status)) + ")";
      break;
    }
    case HttpFailure::Body:
      head = "request or response body error";
      break;
  }
  return head + " for url (" + url + ")";
}

std::string HttpError::detail() const {
  return reason.empty() ? text() : text() + ": " + reason;
}

Result<HttpResponse, HttpError> http_get(std::string_view url_in,
                                         std::span<const HttpHeader> extra_headers,
                                         const HttpSettings& settings) {
  init_curl_once();
  std::string url(url_in);
  auto fail = [&url](HttpFailure kind, std::string reason, int status = 0) {
    return Err{HttpError{kind, url, status, std::move(reason)}};
  };
  // A failure of libcurl itself, in its own words.
  auto curl_fail = [&url](HttpFailure kind, CURLcode code, const char* message = "",
                          long os_errno = 0) {
    return Err{
        HttpError{kind, url, 0, transport_reason(code, message, os_errno), static_cast<int>(code)}};
  };

  const std::string ca_bundle = TRY_MAP(load_ca_bundle(settings), [&](std::string reason) {
    return fail(HttpFailure::Client, std::move(reason)).error;
  });
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(HttpFailure::Client, "libcurl could not make a transfer handle");
  curl_slist* list = nullptr;
  for (const auto& h : extra_headers) {
    const std::string line = std::string(h.name) + ": " + std::string(h.value);
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      return curl_fail(HttpFailure::Builder, CURLE_OUT_OF_MEMORY);
    }
    list = grown;
  }
  const std::unique_ptr<curl_slist, SlistDeleter> headers(list);

  Hop hop{&settings, easy.get()};
  if (const CURLcode set = configure(easy.get(), ca_bundle, settings, headers.get(), hop))
    return curl_fail(HttpFailure::Client, set);

  for (int redirects = 0;; ++redirects) {
    const HttpFailure bad_address = redirects == 0 ? HttpFailure::Builder : HttpFailure::Redirect;
    const auto origin = url_origin(url);
    if (!origin) return fail(bad_address, "not an absolute http or https address");
    if (origin->scheme != "http" && origin->scheme != "https")
      return fail(bad_address, "the scheme " + origin->scheme + " is not http or https");
    const std::string proxy = proxy_for(origin->scheme);
    // An empty proxy text keeps libcurl from reading the environment by its own rules.
    if (const CURLcode set = curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy.c_str()))
      return curl_fail(HttpFailure::Builder, set);
    if (const CURLcode set = curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str()))
      return curl_fail(HttpFailure::Builder, set);

    hop.body.clear();
    hop.status = 0;
    hop.headers_done = false;
    hop.location.clear();
    hop.stop = Stop::None;
    hop.curl_message[0] = '\0';
    const CURLcode result = curl_easy_perform(easy.get());
    switch (hop.stop) {
      case Stop::None:
        break;
      case Stop::Status:
        return fail(HttpFailure::Status, {}, static_cast<int>(hop.status));
      case Stop::Redirect: {
        auto next = resolve_location(url, hop.location);
        if (!next)
          return fail(HttpFailure::Redirect, "a Location that makes no address: " + hop.location);
        url = std::move(*next);
        if (redirects + 1 > kMaxRedirects)
          return fail(HttpFailure::Redirect,
                      "more than " + std::to_string(kMaxRedirects) + " redirects");
        continue;
      }
      case Stop::OverLimit:
        return fail(HttpFailure::Body,
                    "a body beyond " + std::to_string(settings.max_body_bytes) + " bytes");
    }
    long os_errno = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &os_errno);
    if (result == CURLE_URL_MALFORMAT) return curl_fail(bad_address, result, hop.curl_message);
    // No complete head: no answer, or one that is not HTTP (which libcurl, the scheme having
    // been checked above, reports as an unsupported protocol) or that ends within its head.
    if (!hop.headers_done && result == CURLE_OK)
      return fail(HttpFailure::Send, "the answer ended before its head was complete");
    if (!hop.headers_done) return curl_fail(HttpFailure::Send, result, hop.curl_message, os_errno);
    if (result != CURLE_OK) return curl_fail(HttpFailure::Body, result, hop.curl_message, os_errno);
    return HttpResponse{static_cast<int>(hop.status), std::move(hop.body)};
  }
}

}  // namespace qv::feed
