// File and folder names built from outside texts (a release label, a published version), and
// names judged by their extension.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::launcher {

// Replaces each character that Windows forbids in a name (\ / : * ? " < > |), and NUL,
// with a hyphen.
std::string sanitize_file_name(std::string_view name);

// Any thread. A path as the page sees it: its bytes as UTF-8, each invalid sequence replaced
// by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when the last component's extension (after its last dot) is `extension`, compared
// ASCII case-insensitively. A name that is only a dot and letters (".iso") has none. Looks
// only at the name, not at the disk.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace qv::launcher
