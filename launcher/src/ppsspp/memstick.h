// The emulator's memory stick: the folder holding PSP\SYSTEM\ppsspp.ini and PSP\SAVEDATA.
#pragma once

#include <filesystem>

namespace qv::launcher::ppsspp {

struct MemstickPaths {
  std::filesystem::path root;
  std::filesystem::path system;    // root\PSP\SYSTEM
  std::filesystem::path ini;       // root\PSP\SYSTEM\ppsspp.ini
  std::filesystem::path savedata;  // root\PSP\SAVEDATA
};

// The paths below `root`, formed by joining names; nothing is checked on disk.
MemstickPaths memstick_paths_at(const std::filesystem::path& root);

// Any thread; blocks while `find_ppsspp` runs. The memory stick of the emulator that
// `find_ppsspp` finds. Never fails.
MemstickPaths memstick_paths();

}  // namespace qv::launcher::ppsspp
