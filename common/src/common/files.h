// Small file-system steps whose failures keep the system's own error.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

// Creates `dir` and any missing parents. An existing non-folder in the way fails with the
// error mkdir gave (File exists), not a synthesized one.
Status<SystemError> create_dirs(const std::filesystem::path& dir);

// Writes `bytes` as the whole content of `path`, creating it or cutting it to nothing first.
Status<SystemError> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::common
