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

std::string digest_mismatch_message(const std::string& expected, const std::string& actual) {
  return "The patched game doesn't match the Quorvale's official version.\n\nThe download was "
         "intact, so the most likely cause is that the copy of the game you chose isn't the "
         "standard USA release (ULUS-10297).\n\nExpected " +
         expected + ", got " + actual + ".";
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

Result<PatchInfo, std::string> read_patch(const fs::path& path) {
  auto patch = patcher::parse_ppf_file(path);
  if (!patch) return Err{patcher::fmt_ppf_error(patch.error())};
  return PatchInfo{patcher::fmt_ppf_version(patch->version), patch->description,
                   patch->records.size(), patcher::total_bytes(*patch)};
}

Result<PatchResult, std::string> patch_game(const fs::path& iso_path, const fs::path& ppf_path,
                                            const fs::path& out_path,
                                            const std::optional<std::string>& expected_md5,
                                            const patcher::CleanImage& clean) {
  auto verdict = patcher::verify_image(iso_path, clean);
  if (!verdict)
    return Err{"Could not read your game file: " + patcher::io_error_text(verdict.error())};
  if (verdict->kind != patcher::Verdict::Kind::Clean)
    return Err{patcher::verdict_message(*verdict)};

  if (something_there(out_path)) return Err{core::path_text(out_path) + " already exists."};

  auto patch = patcher::parse_ppf_file(ppf_path);
  if (!patch) return Err{patcher::fmt_ppf_error(patch.error())};

  // Whatever a failed apply left at the output stays there.
  auto report = patcher::apply_ppf(*patch, iso_path, out_path);
  if (!report) return Err{patcher::fmt_ppf_error(report.error())};

  auto info = patcher::read_iso(out_path);
  if (!info) return Err{discard_failed_output(out_path, info.error())};

  if (expected_md5 && !expected_md5->empty()) {
    auto md5 = patcher::md5_file(out_path);
    if (!md5) return Err{verify_output_failed_message(md5.error())};
    if (!common::equals_ascii_ci(*md5, *expected_md5)) {
      remove_ignoring_failure(out_path);
      return Err{digest_mismatch_message(*expected_md5, *md5)};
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

Result<std::string, std::string> suggest_output_path(const std::string& label) {
  const fs::path folder = documents_folder() / kPatchedFolder;
  if (auto made = common::create_dirs(folder); !made)
    return Err{"Could not create " + core::path_text(folder) + ": " + made.error().text()};
  const std::string name = core::sanitize_file_name(label);
  fs::path candidate = folder / (name + ".iso");
  for (int n = 2; something_there(candidate); ++n)
    candidate = folder / (name + " (" + std::to_string(n) + ").iso");
  return Value{core::path_text(candidate)};
}

std::string discard_failed_output(const fs::path& out_path, const patcher::IsoError& error) {
  remove_ignoring_failure(out_path);
  return "The patched file failed its safety check and was discarded: " +
         patcher::fmt_iso_error(error);
}

std::string verify_output_failed_message(const patcher::IoError& error) {
  return "Could not verify the patched game: " + patcher::io_error_text(error);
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
