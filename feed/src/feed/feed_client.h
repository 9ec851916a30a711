// Every exchange with the release server begins here: its two documents' addresses, the
// cache-busting query that makes each read reach the server, and the fetch of the release
// manifest.
#pragma once

#include <chrono>
#include <cstddef>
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

// The HTTP settings of the feed's downloads, packages and installers (the trusted
// certificates, the body cap).
HttpSettings http_settings(const core::Config& config);

// The most of one text document (the manifest, the statistics, the emulator's download page)
// held in memory. Reading a document copies it a few times over (parsing, quoting a value in
// an error), so it gets a cap far below a download's.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{16} << 20;

// The download settings with the document cap (or the download cap, if that is smaller).
HttpSettings document_http_settings(const core::Config& config);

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

// Any thread; blocks on the network. Fetches (cache-busted) and reads the release manifest.
// Fails with Unreachable (the HTTP client's failure) or BadManifest (the reader's line).
Result<Manifest, FeedError> fetch_manifest(const core::Config& config);

}  // namespace qv::feed
