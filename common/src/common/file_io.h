// Whole-file reads and writes with the system's error kept, for the small files the launcher
// owns or edits (settings, the emulator's settings file, save data).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

// Any thread. The whole content of a file as bytes.
Result<std::string, SystemError> read_file(const std::filesystem::path& path);

// Any thread. Creates `dir` and any missing parents. An existing non-folder in the way fails
// with the error mkdir gave (File exists), not a synthesized one.
Status<SystemError> create_dirs(const std::filesystem::path& dir);

// Any thread. Creates `path` or cuts it to nothing, then writes `bytes` as its whole content.
// On failure the file may remain, partly written: callers that promise a whole file write a
// temporary one and rename it.
Status<SystemError> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::common
