// Reading and merging the emulator's settings file, ppsspp.ini: bracketed section headers and
// "Key = Value" lines. For online play every player's emulator needs the same network
// settings (`netplay_settings`); the merge writes those and the player's nickname and leaves
// every other line as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::ppsspp {

// One required setting, each part exactly as it is written to the file.
struct NetplaySetting {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// The fourteen settings of section "Network" for online play, in the order they are written
// (the ad-hoc server is the build-time host).
std::span<const NetplaySetting> netplay_settings();

// Any thread. The trimmed value of the first setting line of `key` in `section` (both
// compared ASCII case-insensitively), or none when the file is missing, unreadable, not
// UTF-8, or has no such line. Reads the file on every call.
std::optional<std::string> ini_get(const std::filesystem::path& ini, std::string_view section,
                                   std::string_view key);

// Any thread. The keys of `netplay_settings`, in order, whose value in the file is absent or
// not byte-identical; all of them for an unreadable file. The nickname is not looked at.
std::vector<std::string> missing_netplay_settings(const std::filesystem::path& ini);

// The nickname as written to the file: no line breaks, "=", "[" or "]", trimmed, at most 32
// characters, and "Player" when nothing is left.
std::string sanitize_nickname(std::string_view nickname);

// The file's text with the netplay settings and ("SystemParam", "NickName", `nickname` as
// given) merged in: matching lines rewritten, missing ones inserted at the end of their
// section (or in a new section at the end), line endings kept. `text` must be UTF-8.
std::string merge_netplay_settings(std::string_view text, std::string_view nickname);

// Any thread. Rewrites the existing file `ini` with the merge above (nickname sanitised),
// through a temporary "ppsspp.ini.qv~tmp-..." of its own beside it and a rename, so that
// readers see the old or the whole new file. The read, merge and rename hold the lock file
// "ppsspp.ini.qv-lock" beside it, so launchers configuring at once never undo each other.
// Never creates the settings file. The error is the failed lock, read, write or rename's; a
// file that is not UTF-8 is left untouched with the system's invalid-data error.
Status<common::SystemError> apply_netplay_settings(const std::filesystem::path& ini,
                                                   std::string_view nickname);

}  // namespace qv::ppsspp
