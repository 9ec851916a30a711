// The page's own origin: the custom URI scheme "qv" with the host "app", answered from the
// compiled-in files. Registered secure and CORS-enabled (never local, which would refuse the
// page's module scripts).
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "context/embedded_assets.h"

namespace qv::shell {

inline constexpr std::string_view kAppScheme = "qv";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "qv://app";
inline constexpr std::string_view kEntryUri = "qv://app/";

struct AssetResponse {
  int status = 200;               // 200, or 404 for a path no file has
  std::string_view content_type;  // follows from the file's extension
  std::string body;
};

// Any thread. The MIME type of a file by its extension (lower case compared ASCII-blind).
std::string_view content_type_for(std::string_view path);

// Any thread. The answer to a request for `encoded_path`, the URL's path as it arrives
// (percent-encoded; "" or "/" for the entry page "/index.html").
AssetResponse serve_asset(const ui::EmbeddedAssets& assets, std::string_view encoded_path);

// Any thread. True for an address of the page's own origin (scheme "qv", host "app").
bool is_app_uri(std::string_view uri);

// Main thread. Registers the scheme on `context`, serving `assets` (which must outlive it).
void register_app_scheme(WebKitWebContext* context, const ui::EmbeddedAssets& assets);

}  // namespace qv::shell
