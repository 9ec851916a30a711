// Every exchange with the release server begins here: its two documents' addresses, the
// cache-busting query that makes each read reach the server, and the fetch of the release
// manifest.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/config.h"
#include "feed/feed_error.h"
#include "feed/http.h"
#include "feed/manifest.h"

namespace qv::feed {

inline constexpr std::string_view kManifestPath = "/installer/latest.json";
inline constexpr std::string_view kStatsPath = "/installer/stats.json";

// The release server's manifest and statistics addresses.
std::string manifest_url(const core::Config& config);
std::string stats_url(const core::Config& config);

// The HTTP settings every request of the feed uses (the trusted certificates, the body cap).
HttpSettings http_settings(const core::Config& config);

// Any thread. `url` with "t=" + milliseconds since 1970 + "-" + a process-wide request
// counter appended ("?" or, when the address already has a query, "&"). The counter starts at
// 0 and each call takes the next value in one atomic step.
std::string cache_bust_url(std::string_view url);

// Milliseconds since 1970 of a clock reading; 0 for a reading before 1970.
std::uint64_t unix_millis(std::chrono::system_clock::time_point t);

// The two request headers that ask caches on the way not to answer for the server.
std::span<const HttpHeader> no_cache_headers();

// A response body as text: UTF-8, every invalid sequence replaced by U+FFFD. A valid body is
// taken as it is, so that a large document is never held twice.
std::string body_text(std::string body);

// Any thread; blocks on the network. Fetches and reads the manifest at `url` (cache-busted).
// Fails with Unreachable (the HTTP client's failure) or BadManifest (the reader's line).
Result<Manifest, FeedError> fetch_manifest(std::string_view url, const HttpSettings& settings);

}  // namespace qv::feed
