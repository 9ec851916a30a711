/*
 * Serves the launcher's embedded files to WebKit under the app's own URI scheme.
 * register_app_scheme installs on_request, which turns away foreign addresses with is_app_uri,
 * lets serve_asset decode the path and look the file up, and passes the outcome to answer, which
 * builds the WebKit response. The assets are held by plain pointer, so they must outlive the web
 * context.
 */
#include "shell/scheme.h"

#include <array>
#include <optional>
#include <utility>

#include "common/utf8.h"

namespace qv::shell {
namespace {

// Suffixes include the dot. A file type missing here is served as application/octet-stream, with
// which a module script would not run. The count in the type must grow with the list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".mp3", "audio/mpeg"},
    {".txt", "text/plain"},
}};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; none for a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // "%41" has size 3, so at index 0 both digits are present and give 4 * 16 + 1 = 65, the letter
    // A. "%4" has size 2 and fails here.
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_digit(in[i + 1]);
    const int lo = hex_digit(in[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Skips the digits just used. Decoded output is not decoded again, so "%2541" becomes "%41".
    i += 2;
  }
  return out;
}

AssetResponse not_found() {
  return {404, "text/plain", "Not Found"};
}

}  // namespace

// Only the last suffix counts, in either case: "/app.min.JS" is text/javascript. A dot before the
// last slash belongs to a folder, so "/v1.2/data" gets the fallback type.
std::string_view content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (common::equals_ascii_ci(ext, suffix)) return type;
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const ui::EmbeddedAssets& assets, std::string_view encoded_path) {
  auto path = percent_decode(encoded_path);
  if (!path) return not_found();
  // The path itself is rewritten, so the content type below is worked out from index.html too.
  if (path->empty() || *path == "/") *path = "/index.html";
  auto body = assets.read(*path);
  if (!body) {
    // A missing file is a 404; another read error becomes a 500 with its message as the body.
    if (body.error() == ui::AssetError::NotFound) return not_found();
    return {500, "text/plain", std::string(ui::asset_error_message(body.error()))};
  }
  return {200, content_type_for(*path), std::move(*body)};
}

// True only for the app's scheme and host with no port (-1 means none given) and no user info; the
// path is not looked at.
bool is_app_uri(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // Schemes and host names compare without regard to ASCII case.
  const bool ours = scheme && host && common::equals_ascii_ci(scheme, kAppScheme) &&
                    common::equals_ascii_ci(host, kAppHost) && g_uri_get_port(parsed) == -1 &&
                    !g_uri_get_userinfo(parsed);
  // The scheme and host strings belong to the parsed URI, so it is released only after the
  // comparison.
  g_uri_unref(parsed);
  return ours;
}

namespace {

void answer(WebKitURISchemeRequest* request, const AssetResponse& response) {
  // Copies the body, so the response may go away while WebKit is still reading the stream.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  const std::string type(response.content_type);
  webkit_uri_scheme_response_set_status(reply, response.status,
                                        response.status == 200 ? "OK" : nullptr);
  webkit_uri_scheme_response_set_content_type(reply, type.c_str());
  // The content type goes into the HTTP headers too: a module script is refused unless the
  // headers name it JavaScript.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // Drops this function's own references; WebKit holds what it still needs.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const ui::EmbeddedAssets*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The handler sees every address under the scheme, so another host gets a 404 here.
  if (!uri || !is_app_uri(uri)) {
    answer(request, not_found());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  answer(request, serve_asset(assets, path ? path : ""));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const ui::EmbeddedAssets& assets) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<ui::EmbeddedAssets*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of this scheme count as a secure context, as with https.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Module scripts are fetched under CORS rules, which the scheme has to support.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qv::shell
