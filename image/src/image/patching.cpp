#include "image/patching.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdlib>

#include "common/fd.h"
#include "common/file_io.h"
#include "common/json_out.h"
#include "common/publish.h"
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

// The private name of an image being patched: "{output}.qv~patching-{process}-{n}".
constexpr std::string_view kPatchingTag = "patching";

patcher::PpfError io_failure(const common::SystemError& error) {
  return patcher::PpfError::from_io(patcher::IoError::os(error.code));
}

// Flushes the finished image and gives it the output's name, unless something took that name
// meanwhile.
Status<ImageError> publish(common::Staged& image, const fs::path& out_path) {
  auto placed = image.publish_where_free(out_path);
  if (placed) return Ok{};
  if (placed.error().code == EEXIST)
    return Err{ImageError::output_exists(core::path_text(out_path))};
  return Err{ImageError::bad_patch(io_failure(placed.error()))};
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
  const auto patch = TRY_MAP(patcher::parse_ppf_file(path), ImageError::bad_patch);
  return PatchInfo{patcher::fmt_ppf_version(patch.version), patch.description, patch.records.size(),
                   patcher::total_bytes(patch)};
}

Result<PatchResult, ImageError> patch_game(const fs::path& iso_path, const fs::path& ppf_path,
                                           const fs::path& out_path,
                                           const std::optional<std::string>& expected_md5,
                                           const patcher::CleanImage& clean) {
  auto verdict = TRY_MAP(patcher::verify_image(iso_path, clean), ImageError::source_unreadable);
  if (verdict.kind != patcher::Verdict::Kind::Clean)
    return Err{ImageError::source_not_clean(std::move(verdict))};

  if (something_there(out_path)) return Err{ImageError::output_exists(core::path_text(out_path))};

  const auto patch = TRY_MAP(patcher::parse_ppf_file(ppf_path), ImageError::bad_patch);

  const auto bad_output = [](const common::SystemError& e) {
    return ImageError::bad_patch(io_failure(e));
  };
  // A path that names a folder's inside ("…/"): the private name would be made in that folder,
  // where the output itself can never be. Answer as opening the output gives.
  if (!out_path.has_filename()) {
    auto opened = common::open_fd(out_path, O_WRONLY | O_CREAT | O_EXCL);
    return Err{bad_output(opened ? common::SystemError{EISDIR} : opened.error())};
  }

  // The image is made under a private name beside the output and takes the output's name only
  // once whole and checked: a kill or a failure on the way leaves nothing there (and nothing
  // that would push the next suggested name on). What killed runs left beside it goes first.
  common::remove_abandoned_siblings(out_path, {kPatchingTag});
  auto [image, file] = TRY_MAP(common::Staged::new_file(out_path, kPatchingTag), bad_output);
  TRY_MAP(file.close(), bad_output);

  const auto report =
      TRY_MAP(patcher::apply_ppf(patch, iso_path, image.path()), ImageError::bad_patch);
  const auto info = TRY_MAP(patcher::read_iso(image.path()), ImageError::output_rejected);

  if (expected_md5 && !expected_md5->empty()) {
    auto md5 = patcher::md5_file(image.path());
    // An image whose digest could not be read is whole and reads as a PSP image: it is kept.
    if (!md5) {
      (void)publish(image, out_path);
      return Err{ImageError::output_unverifiable(md5.error())};
    }
    if (!common::equals_ascii_ci(*md5, *expected_md5))
      return Err{ImageError::digest_mismatch(*expected_md5, std::move(*md5))};
  }
  TRY(publish(image, out_path));

  auto after = patcher::verify_image(iso_path, clean);
  PatchResult result;
  result.output_path = core::path_text(out_path);
  result.records_applied = report.records;
  result.bytes_written = report.bytes_written;
  result.disc_id = info.disc_id;
  result.source_untouched = after && after->kind == patcher::Verdict::Kind::Clean;
  return result;
}

Result<std::string, ImageError> suggest_output_path(const std::string& label) {
  const fs::path folder = documents_folder() / kPatchedFolder;
  TRY_MAP(common::create_dirs(folder), [&](const common::SystemError& e) {
    return ImageError::folder_not_created(core::path_text(folder), e);
  });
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
