// Reading and merging the emulator's settings file, ppsspp.ini.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::launcher::ppsspp {

// Any thread. The trimmed value of the first setting line of `key` in `section` (both
// compared ASCII case-insensitively), or none when the file is missing, unreadable, not
// UTF-8, or has no such line. Reads the file on every call.
std::optional<std::string> ini_get(const std::filesystem::path& ini, std::string_view section,
                                   std::string_view key);

}  // namespace qv::launcher::ppsspp
