// The settings record the launcher keeps between runs, and its file "state.json" in the data
// folder. The page reads it whole and writes it back whole; native code reads it wherever it
// needs a stored choice and changes single fields with `update_state`.
//
// A second launcher may share the data folder. Every save and every read-change-write holds
// the settings lock: a process-wide mutex and a lock file "state.json.lock" beside the record,
// so that no writer of any launcher falls between another's read and write. Each save writes
// a temporary file of its own and renames it over "state.json", so readers (which take no
// lock) see the old or the new whole record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::core {

// Fields in the order of every text written of it and of the array form.
struct LauncherState {
  std::optional<std::string> clean_iso;
  std::optional<std::string> patched_iso;
  std::optional<std::string> package_dir;
  std::optional<std::string> patch_version;
  std::optional<std::string> nickname;
  std::optional<std::string> lobby_address;
  std::optional<bool> limit_repeat_challenges;
  std::optional<bool> sounds_enabled;
  std::optional<bool> music_enabled;
  std::optional<std::string> ppsspp_exe;
  std::optional<std::string> save_reset_for;
  std::optional<bool> lobby_music_enabled;
  std::optional<bool> chat_filter;

  bool operator==(const LauncherState&) const = default;
};

// Any thread. The stored record; a missing, unreadable or malformed file gives the default
// (all unset) record. Reads the file on every call.
LauncherState load_state();

// Any thread. Replaces "state.json" whole (through a temporary "state.json.tmp-..." and a
// rename) under the settings lock.
Status<common::SystemError> save_state(const LauncherState& state);

// Any thread. Reads, changes and writes the record under the settings lock. `change` returns
// whether the record should be written; the result says whether it was. A change declined on
// the stored record takes no lock and creates nothing; an accepted one is made again on the
// record as stored once the lock is held, so `change` may run twice and must depend only on
// the record it is given.
Result<bool, common::SystemError> update_state(const std::function<bool(LauncherState&)>& change);

// The compact text (the `get_state` reply) and the pretty text (the file).
std::string launcher_state_to_json(const LauncherState& state);
std::string launcher_state_to_pretty_json(const LauncherState& state);

// The file's bytes to a record; the failure is the reader's one-line text.
Result<LauncherState, std::string> launcher_state_from_json_text(std::string_view text);
// An already parsed value (the `set_state` argument `next`) to a record.
Result<LauncherState, std::string> launcher_state_from_json_value(const nlohmann::json& value);

// A key to its field number 1 to 13, or none for any other text.
std::optional<int> launcher_state_field(std::string_view key);

}  // namespace qv::core
