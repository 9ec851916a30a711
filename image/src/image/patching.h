// Turning the player's clean copy into the patched image the emulator runs: summarising a
// PPF file, proposing where the patched image goes, and patching with a guard at every step
// (clean source, free output, patch that parses and fits, output that reads as a PSP image
// and, when the digest to expect is known, has it). An output that fails the last two checks
// never takes its name.
//
// Thread contract: every function runs on the caller's thread (for the commands, the main
// thread, which waits through the whole patch) and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "image/image_error.h"
#include "patcher/io/file.h"
#include "patcher/iso/iso.h"
#include "patcher/verify/verify.h"

namespace qv::image {

struct PatchInfo {
  std::string format;  // "PPF 1.0", "PPF 2.0" or "PPF 3.0"
  std::string description;
  std::uint64_t records = 0;
  std::uint64_t bytes_patched = 0;
};

struct PatchResult {
  std::string output_path;
  std::uint64_t records_applied = 0;
  std::uint64_t bytes_written = 0;
  std::optional<std::string> disc_id;  // as read from the patched output
  bool source_untouched = false;       // the source still verifies as clean afterwards
};

// The summary of the PPF file at `path`, or BadPatch.
Result<PatchInfo, ImageError> read_patch(const std::filesystem::path& path);

// Patches a copy of `iso_path` with `ppf_path` into `out_path`, which must not exist yet. The
// copy is made under a private name beside `out_path` and, once whole, read as a PSP image and
// (with a non-empty `expected_md5`) found to have that digest, case aside, flushed and renamed
// to `out_path`; one that fails a check is removed, so nothing half made is ever there.
Result<PatchResult, ImageError> patch_game(const std::filesystem::path& iso_path,
                                           const std::filesystem::path& ppf_path,
                                           const std::filesystem::path& out_path,
                                           const std::optional<std::string>& expected_md5,
                                           const patcher::CleanImage& clean);

// A free file name for the patched image in "Quorvale" below the player's Documents folder,
// which is created: "{label}.iso", else "{label} (2).iso", "{label} (3).iso", ... with the
// label's forbidden characters replaced. Failure: FolderNotCreated.
Result<std::string, ImageError> suggest_output_path(const std::string& label);

nlohmann::ordered_json patch_info_to_json(const PatchInfo& info);
nlohmann::ordered_json patch_result_to_json(const PatchResult& result);

}  // namespace qv::image
