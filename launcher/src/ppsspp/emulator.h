// Finding the PPSSPP emulator on this computer.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::launcher::ppsspp {

// Any thread; blocks while console tools run. The emulator executable, or none, looked up in
// a fixed order (saved choice, program folders, uninstall entries, a running process).
std::optional<std::filesystem::path> find_ppsspp();

// True when the last component, in ASCII lower case, ends in ".exe" and contains "ppsspp".
bool is_ppsspp_exe(const std::filesystem::path& path);

}  // namespace qv::launcher::ppsspp
