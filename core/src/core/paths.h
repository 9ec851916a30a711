// The launcher's own data folder and the folders that may be the user's Documents folder
// (both computed from the environment on every call; nothing is created or tested here), and
// questions about paths that look only at their names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

// Any thread. "Quorvale" below LOCALAPPDATA (as it is, even empty), or below the user's
// temporary folder when that variable is unset. Holds "state.json", "savedata-backups",
// "downloads" and "packages".
std::filesystem::path data_dir();

// Any thread. The possible Documents folders, most likely first: the OneDrive variables'
// "Documents", the profile's OneDrive, each "OneDrive - ..." folder of the profile, and last
// the profile's own "Documents"; an entry equal to the one before it is dropped.
std::vector<std::filesystem::path> documents_candidates();

// Two paths are the same when their components are, one by one (a doubled or trailing
// separator makes no difference).
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Component by component, `inner` is `outer` or lies below it. Both should be in resolved form:
// nothing here looks at the disk.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Any thread. A path as the page sees it: its bytes as UTF-8, each invalid sequence replaced
// by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when the last component's extension (after its last dot) is `extension`, compared
// ASCII case-insensitively. A name that is only a dot and letters (".iso") has none. Looks
// only at the name, not at the disk.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace qv::core
