/*
 * Compares the published manifest with the stored launcher state, and records a finished save
 * reset. Two forms are in play: the installed patch is stored as a label, the finished reset as a
 * plain version, so each comparison must use the matching form. check_for_update only reads the
 * state; record_save_reset_if_current changes it, which clears save_reset_pending for as long as
 * the same patch version stays published.
 */
#include "feed/update_check.h"

#include "common/json_out.h"
#include "feed/feed_client.h"
#include "feed/versions.h"

namespace qv::feed {

UpdateInfo compare_with_installed(const Manifest& manifest, const core::LauncherState& state,
                                  const std::string& program_version) {
  const PatchEntry& patch = manifest.patch;
  UpdateInfo info;
  info.latest_version = patch.version;
  info.latest_label = patch_label(patch);
  info.installed_version = state.patch_version;
  // Any difference counts, not only a newer patch: a return to an earlier release is offered as an
  // update too.
  info.update_available = !state.patch_version || *state.patch_version != info.latest_label;
  info.patched_iso_md5 = patch.patched_iso_md5;
  info.installer_available = manifest.installer && installer_usable(*manifest.installer);
  // With no usable installer the latest launcher version stays unset and the launcher update flag
  // false.
  if (info.installer_available) {
    info.launcher_latest_version = manifest.installer->version;
    info.launcher_update_available = is_newer(manifest.installer->version, program_version);
  }
  info.launcher_current_version = program_version;
  info.save_reset_required = patch.require_save_reset;
  // With a reset required for 1.3 and 1.2 recorded, this is true; once 1.3 is recorded it turns
  // false.
  info.save_reset_pending =
      patch.require_save_reset && (!state.save_reset_for || *state.save_reset_for != patch.version);
  info.patch_notes = patch.patch_notes;
  info.patch_notes_url = patch.notes_url;
  return info;
}

nlohmann::ordered_json update_info_to_json(const UpdateInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["latestVersion"] = info.latest_version;
  out["latestLabel"] = info.latest_label;
  out["installedVersion"] = common::optional_text(info.installed_version);
  out["updateAvailable"] = info.update_available;
  out["patchedIsoMd5"] = info.patched_iso_md5;
  out["installerAvailable"] = info.installer_available;
  out["launcherUpdateAvailable"] = info.launcher_update_available;
  out["launcherLatestVersion"] = common::optional_text(info.launcher_latest_version);
  out["launcherCurrentVersion"] = info.launcher_current_version;
  out["saveResetPending"] = info.save_reset_pending;
  out["saveResetRequired"] = info.save_reset_required;
  out["patchNotes"] = info.patch_notes;
  out["patchNotesUrl"] = common::optional_text(info.patch_notes_url);
  return out;
}

Result<UpdateInfo, FeedError> check_for_update(const core::Config& config,
                                               const std::string& program_version) {
  const Manifest manifest = TRY(fetch_manifest(config));
  // The state is loaded after the network wait, so a patch recorded meanwhile is taken into
  // account.
  return compare_with_installed(manifest, core::load_state(), program_version);
}

Result<bool, FeedError> record_save_reset_if_current(const core::Config& config) {
  const Manifest manifest = TRY(fetch_manifest(config));
  const std::string label = patch_label(manifest.patch);
  return TRY_MAP(
      core::update_state([&](core::LauncherState& state) {
        // Tested inside the update, on the very state being changed, because the installed patch
        // may have changed during the fetch.
        if (!state.patch_version || *state.patch_version != label) return false;
        state.save_reset_for = manifest.patch.version;
        return true;
      }),
      [](const common::SystemError& e) { return FeedError::settings_not_saved(e.text()); });
}

}  // namespace qv::feed
