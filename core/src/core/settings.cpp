/*
 * Turns the settings record into JSON and back, and keeps it in one file. A single field table
 * drives both directions, so key names, array positions and field numbers agree. Loading takes no
 * lock and falls back to the default record when reading or parsing fails. Both ways of saving
 * take the process mutex first and the lock file second, then end in the same replacing write.
 */
#include "core/settings.h"

#include <array>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/file_io.h"
#include "common/file_lock.h"
#include "common/json_out.h"
#include "common/strict_json.h"
#include "core/paths.h"

namespace qv::core {
namespace {

namespace json = common::json;
namespace fs = std::filesystem;

using TextMember = std::optional<std::string> LauncherState::*;
using FlagMember = std::optional<bool> LauncherState::*;

// Each row sets exactly one of the two member pointers; the code tests `text` and otherwise takes
// `flag` as given.
struct FieldDef {
  std::string_view key;
  TextMember text = nullptr;
  FlagMember flag = nullptr;
};

// The order is part of the format: it fixes the order of the written keys, the positions in the
// array form and the field numbers. Moving a row would change what a stored position means.
const std::array<FieldDef, 13> kFields = {{
    {"cleanIso", &LauncherState::clean_iso},
    {"patchedIso", &LauncherState::patched_iso},
    {"packageDir", &LauncherState::package_dir},
    {"patchVersion", &LauncherState::patch_version},
    {"nickname", &LauncherState::nickname},
    {"lobbyAddress", &LauncherState::lobby_address},
    {"limitRepeatChallenges", nullptr, &LauncherState::limit_repeat_challenges},
    {"soundsEnabled", nullptr, &LauncherState::sounds_enabled},
    {"musicEnabled", nullptr, &LauncherState::music_enabled},
    {"ppssppExe", &LauncherState::ppsspp_exe},
    {"saveResetFor", &LauncherState::save_reset_for},
    {"lobbyMusicEnabled", nullptr, &LauncherState::lobby_music_enabled},
    {"chatFilter", nullptr, &LauncherState::chat_filter},
}};

// Built on first use; a function-local static is initialised once even when several threads arrive
// together. An absent key and an explicit null both leave the field unset.
const json::Schema<LauncherState>& schema() {
  static const json::Schema<LauncherState> s = [] {
    json::Schema<LauncherState> out{"struct LauncherState", {}};
    for (const auto& f : kFields) {
      out.fields.push_back(
          f.text ? json::text_field(f.key, f.text, json::Need::Defaulted, json::Nulls::MeanNone)
                 : json::flag_field(f.key, f.flag, json::Need::Defaulted, json::Nulls::MeanNone));
    }
    return out;
  }();
  return s;
}

// Unset fields are written as null, not left out, so each text carries all thirteen keys.
nlohmann::ordered_json to_ordered(const LauncherState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& f : kFields) {
    if (f.text) {
      out[std::string(f.key)] = common::optional_text(state.*f.text);
    } else {
      const auto& v = state.*f.flag;
      out[std::string(f.key)] = v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    }
  }
  return out;
}

constexpr std::string_view kStateFile = "state.json";
constexpr std::string_view kLockFile = "state.json.lock";
constexpr std::string_view kTemporaryTag = "tmp";  // "state.json.tmp-{process}-{n}"

// Orders this process's threads; the lock file below orders the launchers.
std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

// The cross-process half of the settings lock, taken with the mutex held. Creates the data
// folder, which every save needs anyway.
Result<common::FileLock, common::SystemError> lock_data_folder(const fs::path& dir) {
  // The lock file lies inside this folder, so on a first run the folder has to be made before the
  // lock can be taken.
  TRY(common::create_dirs(dir));
  return common::FileLock::acquire(dir / kLockFile);
}

LauncherState load_state_from(const fs::path& dir) {
  auto bytes = common::read_file(dir / kStateFile);
  if (!bytes) return {};
  auto state = launcher_state_from_json_text(*bytes);
  return state ? std::move(*state) : LauncherState{};
}

// With the settings lock held.
Status<common::SystemError> save_locked(const fs::path& dir, const LauncherState& state) {
  return common::replace_file(dir / kStateFile, launcher_state_to_pretty_json(state),
                              kTemporaryTag);
}

}  // namespace

// The number is the table index plus one: `cleanIso` gives 1, `nickname` 5 and `chatFilter` 13.
std::optional<int> launcher_state_field(std::string_view key) {
  for (size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].key == key) return static_cast<int>(i) + 1;
  return std::nullopt;
}

std::string launcher_state_to_json(const LauncherState& state) {
  return common::compact_json(to_ordered(state));
}

std::string launcher_state_to_pretty_json(const LauncherState& state) {
  return common::pretty_json(to_ordered(state));
}

Result<LauncherState, std::string> launcher_state_from_json_text(std::string_view text) {
  return json::read_document(text, schema());
}

Result<LauncherState, std::string> launcher_state_from_json_value(const nlohmann::json& value) {
  return json::read_value(value, schema());
}

LauncherState load_state() {
  return load_state_from(data_dir());
}

Status<common::SystemError> save_state(const LauncherState& state) {
  std::lock_guard in_process(settings_mutex());
  const fs::path dir = data_dir();
  // Named, so that it lives until the save below has returned. Locals are destroyed in reverse
  // order, so the file lock goes before the mutex.
  const common::FileLock across_processes = TRY(lock_data_folder(dir));
  return save_locked(dir, state);
}

Result<bool, common::SystemError> update_state(const std::function<bool(LauncherState&)>& change) {
  std::lock_guard in_process(settings_mutex());
  const fs::path dir = data_dir();
  LauncherState state = load_state_from(dir);
  if (!change(state)) return false;
  const common::FileLock across_processes = TRY(lock_data_folder(dir));
  // Another launcher may have saved between that read and the lock.
  state = load_state_from(dir);
  // If another launcher has already made the same change, `change` can decline here; the result is
  // then false and nothing is written.
  if (!change(state)) return false;
  TRY(save_locked(dir, state));
  return true;
}

}  // namespace qv::core
