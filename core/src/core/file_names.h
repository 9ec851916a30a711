// File and folder names built from outside texts (a release label, a published version).
#pragma once

#include <string>
#include <string_view>

namespace qv::core {

// Replaces each character that Windows forbids in a name (\ / : * ? " < > |), and NUL,
// with a hyphen.
std::string sanitize_file_name(std::string_view name);

}  // namespace qv::core
