// The game's save data: the save folder "ULUS10297FFT0000" with its four files, on the
// emulator's memory stick (root\PSP\SAVEDATA) and inside an unpacked patch package. Telling
// whether the installed save matches the package's, backing it up, installing the package's
// save, restoring a backup, listing backups, and finding the save data in a package. The
// callers supply the folders; nothing here knows where they lie.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::launcher::ppsspp {

// Any thread. The first folder named "SAVEDATA" (any ASCII case) below `folder` that holds a
// folder "ULUS10297FFT0000": a folder's own entries before any deeper one, the first subfolder
// searched whole before the next, at most `depth` 3 levels below the top call's depth 0.
std::optional<std::filesystem::path> find_savedata(const std::filesystem::path& folder, int depth);

// Any thread. The save-data folder inside an unpacked package or a hand-picked folder, or none
// (`find_savedata` from depth 0).
std::optional<std::filesystem::path> find_savedata_dir(const std::filesystem::path& root);

}  // namespace qv::launcher::ppsspp
