#include "feed/stats.h"

#include "common/utf8.h"
#include "feed/feed_client.h"

namespace qv::feed {
namespace {

constexpr const char* kNothingPublished = "The lobby hasn't published any figures yet.";

}  // namespace

Result<std::string, std::string> fetch_stats(const core::Config& config) {
  auto response = http_get(cache_bust_url(stats_url(config)), no_cache_headers(),
                           document_http_settings(config));
  if (!response) {
    const HttpError& e = response.error();
    switch (e.kind) {
      case HttpFailure::Client:
        return Err{"Couldn't start the request: " + e.text()};
      case HttpFailure::Builder:
      case HttpFailure::Send:
      case HttpFailure::Redirect:
        return Err{std::string("Couldn't reach the Quorvale site.")};
      case HttpFailure::Status:
        if (e.status == 404) return Err{std::string(kNothingPublished)};
        return Err{"The site returned " + e.text()};
      case HttpFailure::Body:
        return Err{"The figures couldn't be read: " + e.text()};
    }
    return Err{e.text()};
  }
  std::string text = body_text(std::move(response->body));
  if (common::trim_white_space(text).empty()) return Err{std::string(kNothingPublished)};
  return Value{std::move(text)};
}

}  // namespace qv::feed
