// The emulator's memory stick: the folder holding PSP\SYSTEM\ppsspp.ini and PSP\SAVEDATA.
// An installed emulator may name it in "installed.txt" beside its executable; otherwise it is
// the "PPSSPP" folder of one of the user's possible Documents folders.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::ppsspp {

struct MemstickPaths {
  std::filesystem::path root;
  std::filesystem::path system;    // root\PSP\SYSTEM
  std::filesystem::path ini;       // root\PSP\SYSTEM\ppsspp.ini
  std::filesystem::path savedata;  // root\PSP\SAVEDATA
};

// How sure the lookup is of the root.
enum class MemstickSource {
  InstalledTxt,  // a line of the emulator's "installed.txt" named an existing folder
  ExistingIni,   // a Documents folder already holds PPSSPP\PSP\SYSTEM\ppsspp.ini
  Default,       // no sign of a memory stick: where the emulator would put it by default
};

struct MemstickLocation {
  std::filesystem::path root;
  MemstickSource source;
};

// The paths below `root`, formed by joining names; nothing is checked on disk.
MemstickPaths memstick_paths_at(const std::filesystem::path& root);

// Any thread. The memory-stick root for the emulator at `executable` (or for no emulator).
// Never fails: without any sign it guesses the Documents folder's "PPSSPP".
MemstickLocation find_memstick(const std::optional<std::filesystem::path>& executable);

// Any thread; blocks while `find_ppsspp` runs. The memory stick of the emulator that
// `find_ppsspp` finds. Never fails.
MemstickPaths memstick_paths();

}  // namespace qv::ppsspp
