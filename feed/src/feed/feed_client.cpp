/*
 * Builds the release server's addresses and HTTP settings, and fetches the release manifest.
 * fetch_manifest() ties the helpers together: it asks for a unique address with no-cache headers
 * under the document size limit, repairs the body's text and parses it. Transport failures and
 * unreadable manifests become different feed errors.
 */
#include "feed/feed_client.h"

#include <algorithm>
#include <atomic>

#include "common/utf8.h"

namespace qv::feed {
namespace {

// Shared by all threads; atomic, so no two requests draw the same number.
std::atomic<std::uint64_t> g_request_counter{0};

constexpr HttpHeader kNoCache[] = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};

}  // namespace

std::string manifest_url(const core::Config& config) {
  return config.release_server + std::string(kManifestPath);
}

std::string stats_url(const core::Config& config) {
  return config.release_server + std::string(kStatsPath);
}

HttpSettings http_settings(const core::Config& config) {
  HttpSettings settings;
  settings.ca_bundle_file = config.ca_bundle_file;
  if (config.max_body_bytes) settings.max_body_bytes = *config.max_body_bytes;
  return settings;
}

HttpSettings document_http_settings(const core::Config& config) {
  HttpSettings settings = http_settings(config);
  // Can only lower the limit: a configured value below the document maximum stays in force.
  settings.max_body_bytes = std::min(settings.max_body_bytes, kMaxDocumentBytes);
  return settings;
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point t) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  // Rounded down; before 1970 (a negative count, or a partial millisecond before it) gives 0.
  if (t.time_since_epoch().count() < 0) return 0;
  // The early return above guards this cast: -1500 microseconds would truncate to -1 and become a
  // huge unsigned number.
  return static_cast<std::uint64_t>(since.count());
}

std::string cache_bust_url(std::string_view url) {
  const std::uint64_t millis = unix_millis(std::chrono::system_clock::now());
  // Keeps addresses distinct within one millisecond: two calls at 1000 could end in "t=1000-4" and
  // "t=1000-5".
  const std::uint64_t n = g_request_counter.fetch_add(1, std::memory_order_seq_cst);
  // An address that already has a query is extended with "&", since a second "?" would not start a
  // new parameter.
  const char* separator = url.find('?') == std::string_view::npos ? "?" : "&";
  return std::string(url) + separator + "t=" + std::to_string(millis) + "-" + std::to_string(n);
}

std::span<const HttpHeader> no_cache_headers() {
  return kNoCache;
}

std::string body_text(std::string body) {
  // Valid text is returned as it came; only a body with broken bytes pays for a repaired copy.
  if (common::is_valid_utf8(body)) return body;
  return common::utf8_lossy(body);
}

Result<Manifest, FeedError> fetch_manifest(const core::Config& config) {
  HttpResponse response = TRY_MAP(http_get(cache_bust_url(manifest_url(config)), no_cache_headers(),
                                           document_http_settings(config)),
                                  FeedError::from_http);
  return TRY_MAP(read_manifest(body_text(std::move(response.body))),
                 [](std::string detail) { return FeedError::bad_manifest(std::move(detail)); });
}

}  // namespace qv::feed
