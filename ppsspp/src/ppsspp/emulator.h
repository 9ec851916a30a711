// Finding the PPSSPP emulator on this computer: the player's saved choice, the usual program
// folders, the emulator installer's uninstall entries in the registry, any uninstall entry
// that mentions the emulator, and last a running emulator process. Nothing is remembered
// between calls.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::ppsspp {

// The emulator's executable names, the 64-bit build first.
inline constexpr std::array<std::string_view, 2> kExecutableNames = {"PPSSPPWindows64.exe",
                                                                     "PPSSPPWindows.exe"};

// Any thread; blocks while console tools run. The emulator executable, or none, looked up in
// a fixed order (saved choice, program folders, uninstall entries, a running process). Reads
// the settings record on every call and never writes it.
std::optional<std::filesystem::path> find_ppsspp();

// Any thread; blocks while console tools run. The same lookup with the player's saved choice
// (the settings' "ppssppExe") given by the caller, for callers that already hold the record.
std::optional<std::filesystem::path> find_ppsspp(const std::optional<std::string>& chosen);

// Any thread; runs "reg". The executable that the uninstall key `key` names through its
// "DisplayIcon" value (icon index removed) or its "InstallLocation" folder, when that is a
// file.
std::optional<std::filesystem::path> exe_from_uninstall_key(std::string_view key);

// True when the last component, in ASCII lower case, ends in ".exe" and contains "ppsspp".
// Looks only at the name, not at the disk.
bool is_ppsspp_exe(const std::filesystem::path& path);

}  // namespace qv::ppsspp
