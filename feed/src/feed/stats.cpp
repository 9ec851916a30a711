/*
 * Fetches the figures document and sorts its failures into the few cases the player is told apart.
 * fetch_stats asks for a fresh copy with a cache-busting address and no-cache headers, classifies
 * an HttpError through stats_error_kind, and keeps the error itself in the StatsError so that
 * text() can quote it.
 */
#include "feed/stats.h"

#include "common/utf8.h"
#include "feed/feed_client.h"

namespace qv::feed {
namespace {

StatsErrorKind stats_error_kind(const HttpError& e) {
  switch (e.kind) {
    case HttpFailure::Client:
      return StatsErrorKind::ClientNotBuilt;
    case HttpFailure::Builder:
    case HttpFailure::Send:
    case HttpFailure::Redirect:
      return StatsErrorKind::SiteUnreachable;
    case HttpFailure::Status:
      return e.status == 404 ? StatsErrorKind::NothingPublished : StatsErrorKind::SiteStatus;
    case HttpFailure::Body:
      return StatsErrorKind::FiguresUnreadable;
  }
  // Reached only by a value outside the cases above; with no default in the switch, compilers can
  // warn when a new HttpFailure is left out.
  return StatsErrorKind::SiteUnreachable;
}

}  // namespace

std::string StatsError::text() const {
  // `http` is empty for a blank document, so it is tested before use.
  const std::string client_text = http ? http->text() : std::string();
  switch (kind) {
    case StatsErrorKind::ClientNotBuilt:
      return "Couldn't start the request: " + client_text;
    case StatsErrorKind::SiteUnreachable:
      return "Couldn't reach the Quorvale site.";
    case StatsErrorKind::NothingPublished:
      return "The lobby hasn't published any figures yet.";
    case StatsErrorKind::SiteStatus:
      return "The site returned " + client_text;
    case StatsErrorKind::FiguresUnreadable:
      return "The figures couldn't be read: " + client_text;
  }
  return client_text;
}

Result<std::string, StatsError> fetch_stats(const core::Config& config) {
  const auto failed = [](HttpError e) {
    // Classified before the next line moves the error away.
    const StatsErrorKind kind = stats_error_kind(e);
    return StatsError{kind, std::move(e)};
  };
  HttpResponse response = TRY_MAP(http_get(cache_bust_url(stats_url(config)), no_cache_headers(),
                                           document_http_settings(config)),
                                  failed);
  std::string text = body_text(std::move(response.body));
  // Only the test trims; the text returned keeps its white space.
  if (common::trim_white_space(text).empty())
    return Err{StatsError{StatsErrorKind::NothingPublished, std::nullopt}};
  return text;
}

}  // namespace qv::feed
