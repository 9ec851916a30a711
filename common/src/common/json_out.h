// Writing JSON text: compact (command replies, lobby lines) and pretty (files), with the
// standard escapes and every non-ASCII character kept as its UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::common {

// One line, no blanks between tokens. Keys stay in the order the value holds them.
std::string compact_json(const nlohmann::ordered_json& value);
// Sorted keys (by bytes) at every depth: the form of the lines sent to the lobby.
std::string compact_json_sorted(const nlohmann::json& value);
// Two-space indent, ": " after keys, no line break after the last line.
std::string pretty_json(const nlohmann::ordered_json& value);

// Appends `utf8` (valid UTF-8) to `out` as a JSON string, escaped as the writers above
// escape it. Builds event payloads without a JSON value in between.
void append_json_string(std::string& out, std::string_view utf8);

// JSON null or the text.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text);

}  // namespace qv::common
