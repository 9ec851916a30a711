// The lobby's activity figures ("stats.json" on the release server), handed to the page as
// text: the page parses and draws them; here only the answer and a non-blank body count.
#pragma once

#include <string>

#include "common/result.h"
#include "core/config.h"

namespace qv::feed {

// Any thread; blocks on the network. The document's text exactly as received (lossy UTF-8),
// or the failure reply text.
Result<std::string, std::string> fetch_stats(const core::Config& config);

}  // namespace qv::feed
