/*
 * Fetches a URL with libcurl into memory and sorts each failure into an HttpFailure kind. http_get
 * sets up one easy handle, then runs one transfer per hop and follows redirects itself, so that
 * the scheme check and proxy choice are made afresh for each address. A Hop is shared between that
 * loop and the two callbacks: on_header records the final status, and on_body uses it to keep,
 * drop or refuse the data. The loop looks at the Hop's flags before libcurl's result code, because
 * a transfer stopped by a callback shows up there as a mere write error.
 */
#include "feed/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/file_io.h"
#include "common/utf8.h"

namespace qv::launcher::feed {
namespace {

// Ten redirects are followed, so one call makes at most eleven requests; an eleventh redirect
// fails.
constexpr int kMaxRedirects = 10;

void init_curl_once() {
  // Calls may come from several threads at once, and global initialisation must run a single time
  // before the first handle is made.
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
  // The variable for the scheme wins over all_proxy. An https address with just HTTP_PROXY set
  // gets an empty result, meaning no proxy.
  std::string proxy = scheme == "https" ? first_env({"https_proxy", "HTTPS_PROXY"})
                                        : first_env({"http_proxy", "HTTP_PROXY"});
  if (proxy.empty()) proxy = first_env({"all_proxy", "ALL_PROXY"});
  return proxy;
}

// State of one hop of the request, filled by the callbacks.
struct Hop {
  // Both pointers are borrowed from http_get and stay the same across hops; the other fields are
  // reset before each transfer.
  const HttpSettings* settings;
  CURL* easy;
  std::string body;
  long status = 0;
  bool headers_done = false;
  bool has_location = false;
  bool stopped_for_status = false;  // a final status of 400 or above: its body is not wanted
  bool over_limit = false;
};

// Other 3xx answers, such as 304, are not followed and go back to the caller as ordinary
// responses.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  constexpr std::string_view kLocation = "location:";
  if (line.size() > kLocation.size() &&
      common::equals_ascii_ci(line.substr(0, kLocation.size()), kLocation))
    hop.has_location = true;
  if (line.starts_with("HTTP/")) hop.has_location = false;  // a new answer begins
  // The blank line closes a header block, so the status is settled here, before any body data
  // reaches on_body. After a 100 answer the status stays 0 and the next block decides.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {  // informational answers come before the real one
      hop.status = status;
      hop.headers_done = true;
    }
  }
  return n;
}

// Returning n tells libcurl the data was taken; any other count makes it abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  if (hop.status >= 400) {
    hop.stopped_for_status = true;
    return 0;  // ends the transfer
  }
  // Without a location the redirect cannot be followed, so its body is kept as the response's.
  if (is_followed_redirect(hop.status) && hop.has_location) return n;  // a redirect's own body
  // Checked before appending, so the body cannot outgrow the limit even when no length was
  // announced. With a limit of 100 and 90 bytes held, a piece of 10 fits and one of 11 stops the
  // transfer.
  if (hop.body.size() + n > hop.settings->max_body_bytes) {
    hop.over_limit = true;
    return 0;
  }
  // On the first piece, room is made for the announced length. It is -1 when unknown, and one
  // above the limit reserves nothing, so a server's claim alone cannot cause a huge allocation.
  if (hop.body.empty()) {
    curl_off_t length = -1;
    curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) <= hop.settings->max_body_bytes)
      hop.body.reserve(static_cast<size_t>(length));
  }
  hop.body.append(data, n);
  return n;
}

// A given file that is unreadable or empty is an error; there is no fallback to the built-in
// roots.
Result<std::string, HttpFailure> load_ca_bundle(const HttpSettings& settings) {
  if (!settings.ca_bundle_file) return std::string(builtin_ca_bundle());
  auto bytes = common::read_file(*settings.ca_bundle_file);
  if (!bytes || bytes->empty()) return HttpFailure::Client;
  return std::move(*bytes);
}

// Everything of the client that is the same for every hop.
bool configure(CURL* easy, const std::string& ca_bundle, const HttpSettings& settings,
               curl_slist* headers, Hop& hop) {
  // The blob points into ca_bundle without copying it, so that string must stay alive and
  // unchanged for as long as the handle makes transfers. The same holds for headers and hop, which
  // are also stored as pointers.
  curl_blob blob{const_cast<char*>(ca_bundle.data()), ca_bundle.size(), CURL_BLOB_NOCOPY};
  bool ok = true;
  // Remembers a failure of any option: later successes do not set ok back to true.
  auto set = [&ok](CURLcode c) { ok = ok && c == CURLE_OK; };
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
  // libcurl copies string options, so this local may go away when the function returns.
  const std::string no_proxy = first_env({"no_proxy", "NO_PROXY"});
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.empty() ? nullptr : no_proxy.c_str()));
  return ok;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string text(url);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // Lower-cases ASCII letters so that origins can be compared directly. The text from curl_url_get
  // belongs to the caller and is freed here after copying.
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
  // This flag fills in the scheme's usual port when the address names none.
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

// The status field is read for the Status kind alone; 404 gives "HTTP status client error (404 Not
// Found) for url (...)".
std::string HttpError::text() const {
  std::string head;
  switch (kind) {
    case HttpFailure::Client:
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

Result<HttpResponse, HttpError> http_get(std::string_view url_in,
                                         std::span<const HttpHeader> extra_headers,
                                         const HttpSettings& settings) {
  init_curl_once();
  std::string url(url_in);
  // Holds url by reference, so an error names the hop that failed, not necessarily the address
  // first asked for.
  auto fail = [&url](HttpFailure kind, int status = 0) {
    return Err{HttpError{kind, url, status}};
  };

  auto ca_bundle = load_ca_bundle(settings);
  if (!ca_bundle) return fail(ca_bundle.error());
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(HttpFailure::Client);
  curl_slist* list = nullptr;
  for (const auto& h : extra_headers) {
    const std::string line = std::string(h.name) + ": " + std::string(h.value);
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // A failed append leaves the earlier list untouched and still owned here, so it has to be
    // freed by hand; the smart pointer takes over after the loop.
    if (!grown) {
      curl_slist_free_all(list);
      return fail(HttpFailure::Builder);
    }
    list = grown;
  }
  const std::unique_ptr<curl_slist, SlistDeleter> headers(list);

  Hop hop{&settings, easy.get()};
  if (!configure(easy.get(), *ca_bundle, settings, headers.get(), hop))
    return fail(HttpFailure::Client);

  for (int redirects = 0;; ++redirects) {
    const auto origin = url_origin(url);
    // A bad address is the caller's mistake on the first pass, but the redirecting server's on
    // later ones.
    if (!origin || (origin->scheme != "http" && origin->scheme != "https"))
      return fail(redirects == 0 ? HttpFailure::Builder : HttpFailure::Redirect);
    const std::string proxy = proxy_for(origin->scheme);
    // An empty proxy text keeps libcurl from reading the environment by its own rules.
    if (curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str()) != CURLE_OK)
      return fail(HttpFailure::Builder);

    hop.body.clear();
    hop.status = 0;
    hop.headers_done = hop.has_location = hop.stopped_for_status = hop.over_limit = false;
    const CURLcode result = curl_easy_perform(easy.get());
    // Must come before the check of result, which would report this deliberate stop as a Body
    // failure.
    if (hop.stopped_for_status) return fail(HttpFailure::Status, static_cast<int>(hop.status));
    if (hop.over_limit) return fail(HttpFailure::Body);
    if (result != CURLE_OK) {
      if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL)
        return fail(redirects == 0 ? HttpFailure::Builder : HttpFailure::Redirect);
      // Once the final headers are in, a failure counts as one of the body; before that, as one of
      // sending.
      return fail(hop.headers_done ? HttpFailure::Body : HttpFailure::Send);
    }
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // An error answer with an empty body never reaches on_body, so it is caught here.
    if (status >= 400) return fail(HttpFailure::Status, static_cast<int>(status));

    char* location = nullptr;
    // libcurl gives the target as an absolute address, already resolved against the current one.
    // The text belongs to the handle and is copied into url before the next transfer.
    curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
    if (!is_followed_redirect(status) || !location)
      return HttpResponse{static_cast<int>(status), std::move(hop.body)};
    url = location;
    if (redirects + 1 > kMaxRedirects) return fail(HttpFailure::Redirect);
  }
}

}  // namespace qv::launcher::feed
