// The lobby's activity figures ("stats.json" on the release server), handed to the page as
// text: the page parses and draws them; here only the answer and a non-blank body count.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "core/config.h"
#include "feed/http.h"

namespace qv::feed {

// The figures' own failures, worded apart from the feed's.
enum class StatsErrorKind {
  ClientNotBuilt,     // the HTTP client could not be made
  SiteUnreachable,    // no answer, or a redirect that could not be followed
  NothingPublished,   // a 404, or a blank document
  SiteStatus,         // any other status of 400 or above
  FiguresUnreadable,  // the body could not be read to its end
};

struct StatsError {
  StatsErrorKind kind;
  // The request's failure; none for a blank document. Kept whole, transport reason included,
  // even where the player's sentence leaves it out.
  std::optional<HttpError> http;

  // The sentence the player reads ("Couldn't reach the Quorvale site.").
  std::string text() const;
};

// Any thread; blocks on the network. The document's text exactly as received (lossy UTF-8).
Result<std::string, StatsError> fetch_stats(const core::Config& config);

}  // namespace qv::feed
