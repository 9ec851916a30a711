/*
 * Finds the save data by recursion over a folder tree. A call tests the folder's own entries
 * first, collects the folders that don't match, and only then descends into them.
 */
#include "ppsspp/savedata.h"

#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "ppsspp/disk.h"

namespace qv::launcher::ppsspp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSaveFolder = "ULUS10297FFT0000";
constexpr int kMaxSearchDepth = 3;

}  // namespace

std::optional<fs::path> find_savedata(const fs::path& folder, int depth) {
  if (depth > kMaxSearchDepth) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> deeper;
  // When the listing fails partway, the loop ends and the folders collected so far are still
  // searched.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (!is_folder(entry)) continue;
    if (common::equals_ascii_ci(entry.filename().native(), "savedata") &&
        is_folder(join(entry, kSaveFolder)))
      return entry;
    // A "savedata" folder without the save folder lands here too and is searched further.
    deeper.push_back(entry);
  }
  for (const auto& sub : deeper) {
    if (auto found = find_savedata(sub, depth + 1)) return found;
  }
  return std::nullopt;
}

std::optional<fs::path> find_savedata_dir(const fs::path& root) {
  return find_savedata(root, 0);
}

}  // namespace qv::launcher::ppsspp
