// The unpacking steps that extract_zip and the package download share: a package is unpacked
// into a folder of its own beside its destination and put in place only once whole
// (common/publish.h).
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/publish.h"
#include "common/result.h"
#include "common/system_error.h"
#include "feed/feed_error.h"

namespace qv::feed {

// The private name of a folder being unpacked: "{destination}.qv~unpacking-{process}-{n}".
inline constexpr std::string_view kUnpackingTag = "unpacking";

// `destination` absolute and without a trailing separator, so that it names the folder itself
// and its private siblings lie beside it, not inside it.
std::filesystem::path absolute_without_trailing_separator(const std::filesystem::path& destination);

// Any thread; blocks on the disk. Unpacks every entry of the archive into a new folder beside
// `destination` (absolute, without a trailing separator), by the rules of extract_zip, after
// removing what runs that ended mid-unpack left there. The folder is put in place with
// `publish_over`, which flushes it to the disk first.
Result<common::Staged, FeedError> unpack_staged(const std::filesystem::path& archive,
                                                const std::filesystem::path& destination);

}  // namespace qv::feed
