// What is out of date: the published patch and launcher against the installed ones, and the
// record that the save-data reset of the published patch has been done.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/config.h"
#include "core/settings.h"
#include "feed/feed_error.h"
#include "feed/manifest.h"

namespace qv::feed {

// The update status for the page.
struct UpdateInfo {
  std::string latest_version;                    // the published patch's version
  std::string latest_label;                      // its label
  std::optional<std::string> installed_version;  // the stored patchVersion (a label)
  bool update_available = false;
  std::string patched_iso_md5;
  bool installer_available = false;        // a usable launcher installer is published
  bool launcher_update_available = false;  // ... and it is newer than this program
  std::optional<std::string> launcher_latest_version;
  std::string launcher_current_version;
  bool save_reset_pending = false;
  bool save_reset_required = false;
  std::vector<std::string> patch_notes;
  std::optional<std::string> patch_notes_url;
};

// Pure. Compares the manifest with the settings record and this program's version.
UpdateInfo compare_with_installed(const Manifest& manifest, const core::LauncherState& state,
                                  const std::string& program_version);

// The reply: all thirteen keys in order, unset ones as null.
nlohmann::ordered_json update_info_to_json(const UpdateInfo& info);

// Any thread; blocks on the network. Fetches the manifest and compares; writes nothing.
Result<UpdateInfo, FeedError> check_for_update(const core::Config& config,
                                               const std::string& program_version);

// Any thread; blocks on the network. When the installed patch is the published one, stores
// the published version as the one whose save reset was done and returns true; otherwise
// returns false and writes nothing. The record is read, changed and written under the
// settings lock. Fails as the manifest fetch does, or with SettingsNotSaved.
Result<bool, FeedError> record_save_reset_if_current(const core::Config& config);

}  // namespace qv::feed
