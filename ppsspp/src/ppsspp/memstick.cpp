/*
 * Works out where the emulator keeps its settings and saves by trying sources from strongest
 * evidence to weakest, the first hit winning. A folder named in "installed.txt" beats an existing
 * settings file, which beats a bare Documents folder. The lookup yields only a root, and one
 * function derives the paths below it, also for the settings-file test. Nothing is cached or
 * created, so each call looks at the disk again.
 */
#include "ppsspp/memstick.h"

#include <cstdlib>
#include <string_view>

#include "common/file_io.h"
#include "common/utf8.h"
#include "core/paths.h"
#include "ppsspp/disk.h"
#include "ppsspp/emulator.h"
#include "ppsspp/text.h"

namespace qv::ppsspp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A drive letter and a backslash, or a network share; on this machine also a path from "/".
bool is_absolute_folder_text(std::string_view text) {
  // "C:\Games" passes; "C:Games" and "C:/Games" do not.
  if (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && text[2] == '\\')
    return true;
  return text.starts_with("\\\\") || text.starts_with("/");
}

// The emulator writes "installed.txt" as a byte-order mark and the folder, so the mark is
// dropped before the first line is judged.
std::optional<fs::path> root_from_installed_txt(const fs::path& executable) {
  if (!executable.has_parent_path()) return std::nullopt;
  auto bytes = common::read_file(join(executable.parent_path(), "installed.txt"));
  if (!bytes || !common::is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view text = *bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  for (auto raw : split_lines(text)) {
    const std::string_view line = common::trim_white_space(raw);
    // A rejected line does not end the search: blank or relative lines, and folders that no longer
    // exist, fall through to the next line.
    if (line.empty() || !is_absolute_folder_text(line)) continue;
    fs::path folder{std::string(line)};
    if (is_folder(folder)) return folder;
  }
  return std::nullopt;
}

}  // namespace

MemstickPaths memstick_paths_at(const fs::path& root) {
  const fs::path system = join(join(root, "PSP"), "SYSTEM");
  return MemstickPaths{root, system, join(system, "ppsspp.ini"),
                       join(join(root, "PSP"), "SAVEDATA")};
}

MemstickLocation find_memstick(const std::optional<fs::path>& executable) {
  if (executable) {
    if (auto root = root_from_installed_txt(*executable))
      return {*root, MemstickSource::InstalledTxt};
  }
  const auto documents = core::documents_candidates();
  for (const auto& folder : documents) {
    fs::path root = join(folder, "PPSSPP");
    if (is_file(memstick_paths_at(root).ini)) return {root, MemstickSource::ExistingIni};
  }
  // A separate second pass, so that a settings file under a later candidate wins over an earlier
  // candidate that merely exists.
  for (const auto& folder : documents) {
    if (is_folder(folder)) return {join(folder, "PPSSPP"), MemstickSource::Default};
  }
  // Reached only when no candidate is a folder. The variable may be unset, and a path must not be
  // built from null.
  const char* profile = std::getenv("USERPROFILE");
  const fs::path home = profile ? fs::path(profile) : fs::path(".");
  return {join(join(home, "Documents"), "PPSSPP"), MemstickSource::Default};
}

MemstickPaths memstick_paths() {
  return memstick_paths_at(find_memstick(find_ppsspp()).root);
}

}  // namespace qv::ppsspp
