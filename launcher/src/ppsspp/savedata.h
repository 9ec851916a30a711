// The game's save data on the memory stick: install, compare, back up and restore.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::launcher::ppsspp {

// Any thread. The save-data folder inside an unpacked package or a hand-picked folder, or none.
std::optional<std::filesystem::path> find_savedata_dir(const std::filesystem::path& root);

}  // namespace qv::launcher::ppsspp
