// Writing JSON text: compact (command replies, lobby lines) and pretty (files), with the
// standard escapes and every non-ASCII character kept as its UTF-8 bytes.
#pragma once

#include <cstddef>
#include <optional>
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

// How deep a value taken from outside may nest arrays and objects. Copying, comparing and
// writing a value recurse once per level, so a deeper one could exhaust a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// True when `value` nests arrays and objects more than `levels` deep (a scalar has depth 0,
// [] and [1] depth 1, [[]] depth 2). Looks no further than one level past `levels`, so it
// is safe on a value of any depth.
bool nested_deeper_than(const nlohmann::json& value, std::size_t levels);

// JSON null or the text.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text);

}  // namespace qv::common
