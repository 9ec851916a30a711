// File and folder names built from outside texts (a release label, a published version).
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

}  // namespace qv::launcher
