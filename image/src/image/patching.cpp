#include "image/patching.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/file_io.h"
#include "common/json_out.h"
#include "common/system_error.h"
#include "common/utf8.h"
#include "core/file_names.h"
#include "core/paths.h"
#include "patcher/ppf/ppf.h"

namespace qv::image {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPatchedFolder = "Quorvale";

// Whether anything is at `path` whose metadata can be read (links followed).
bool something_there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

void remove_ignoring_failure(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

fs::path documents_folder() {
  for (const auto& candidate : core::documents_candidates()) {
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
  }
  const char* profile = std::getenv("USERPROFILE");
  return (profile ? fs::path(profile) : fs::path(".")) / "Documents";
}

}  // namespace

Result<PatchInfo, ImageError> read_patch(const fs::path& path) {
  auto patch = patcher::parse_ppf_file(path);
  if (!patch) return Err{ImageError::bad_patch(patch.error())};
  return PatchInfo{patcher::fmt_ppf_version(patch->version), patch->description,
                   patch->records.size(), patcher::total_bytes(*patch)};
}

Result<PatchResult, ImageError> patch_game(const fs::path& iso_path, const fs::path& ppf_path,
                                           const fs::path& out_path,
                                           const std::optional<std::string>& expected_md5,
                                           const patcher::CleanImage& clean) {
  auto verdict = patcher::verify_image(iso_path, clean);
  if (!verdict) return Err{ImageError::source_unreadable(verdict.error())};
  if (verdict->kind != patcher::Verdict::Kind::Clean)
    return Err{ImageError::source_not_clean(std::move(*verdict))};

  if (something_there(out_path)) return Err{ImageError::output_exists(core::path_text(out_path))};

  auto patch = patcher::parse_ppf_file(ppf_path);
  if (!patch) return Err{ImageError::bad_patch(patch.error())};

  // Whatever a failed apply left at the output stays there.
  auto report = patcher::apply_ppf(*patch, iso_path, out_path);
  if (!report) return Err{ImageError::bad_patch(report.error())};

  auto info = patcher::read_iso(out_path);
  if (!info) {
    remove_ignoring_failure(out_path);
    return Err{ImageError::output_rejected(info.error())};
  }

  if (expected_md5 && !expected_md5->empty()) {
    auto md5 = patcher::md5_file(out_path);
    if (!md5) return Err{ImageError::output_unverifiable(md5.error())};
    if (!common::equals_ascii_ci(*md5, *expected_md5)) {
      remove_ignoring_failure(out_path);
      return Err{ImageError::digest_mismatch(*expected_md5, std::move(*md5))};
    }
  }

  auto after = patcher::verify_image(iso_path, clean);
  PatchResult result;
  result.output_path = core::path_text(out_path);
  result.records_applied = report->records;
  result.bytes_written = report->bytes_written;
  result.disc_id = info->disc_id;
  result.source_untouched = after && after->kind == patcher::Verdict::Kind::Clean;
  return result;
}

Result<std::string, ImageError> suggest_output_path(const std::string& label) {
  const fs::path folder = documents_folder() / kPatchedFolder;
  if (auto made = common::create_dirs(folder); !made)
    return Err{ImageError::folder_not_created(core::path_text(folder), made.error())};
  const std::string name = core::sanitize_file_name(label);
  fs::path candidate = folder / (name + ".iso");
  for (int n = 2; something_there(candidate); ++n)
    candidate = folder / (name + " (" + std::to_string(n) + ").iso");
  return Value{core::path_text(candidate)};
}

nlohmann::ordered_json patch_info_to_json(const PatchInfo& info) {
  nlohmann::ordered_json out;
  out["format"] = info.format;
  out["description"] = info.description;
  out["records"] = info.records;
  out["bytesPatched"] = info.bytes_patched;
  return out;
}

nlohmann::ordered_json patch_result_to_json(const PatchResult& result) {
  nlohmann::ordered_json out;
  out["outputPath"] = result.output_path;
  out["recordsApplied"] = result.records_applied;
  out["bytesWritten"] = result.bytes_written;
  out["discId"] = common::optional_text(result.disc_id);
  out["sourceUntouched"] = result.source_untouched;
  return out;
}

}  // namespace qv::image
