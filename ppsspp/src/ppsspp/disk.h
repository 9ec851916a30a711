// Small file-system questions shared by the emulator module. A path that
// cannot be examined counts as neither a file nor a folder; links are followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/paths.h"  // path_text

namespace qv::ppsspp {

// Any thread. True when `path` exists and is a regular file.
bool is_file(const std::filesystem::path& path);

// Any thread. True when `path` exists and is a folder.
bool is_folder(const std::filesystem::path& path);

// The same path as `path`, with `name` joined using the native separator.
inline std::filesystem::path join(const std::filesystem::path& path, std::string_view name) {
  return path / std::filesystem::path(std::string(name));
}

}  // namespace qv::ppsspp
