// Judging the player's game images: one file the player picked (`verify_iso`) or every file
// in the usual folders of the profile that could be the image (`scan_for_isos`). Each file
// gets an IsoCheck: the clean-copy verdict by length and MD5, and the disc id its
// UMD_DATA.BIN names.
//
// Thread contract: every function runs on the caller's thread (for the commands, the main
// thread, which waits) and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/config.h"
#include "image/image_error.h"
#include "patcher/verify/verify.h"

namespace qv::image {

// In sort order: candidate lists show clean copies first.
enum class IsoStatus { Clean, Modified, Unrecognized };

struct IsoCheck {
  std::string path;
  std::string file_name;   // last component of the path; empty when there is none
  std::string folder;      // the path without it; empty when there is none
  std::uint64_t size = 0;  // 0 when the file's metadata cannot be read
  IsoStatus status = IsoStatus::Unrecognized;
  std::string message;             // the sentence the player reads
  std::optional<std::string> md5;  // none for a clean copy and for an unreadable file
  std::optional<std::string> disc_id;
};

// The clean release image as the build (or the driver's options) describes it.
patcher::CleanImage clean_image(const core::Config& config);

// The verdict on one file; problems with the file show up inside the record.
IsoCheck inspect_iso(const std::filesystem::path& path, const patcher::CleanImage& clean);

// `inspect_iso` of `path` when it names an existing regular file (links followed), else the
// NotAFile.
Result<IsoCheck, ImageError> verify_iso(const std::string& path, const patcher::CleanImage& clean);

// Searches "Documents", "Downloads", "Desktop", "Games" and "Videos" below USERPROFILE, four
// levels deep, for plain files named *.iso (any case) of exactly the clean image's length;
// links below those folders are not followed and unreadable parts are skipped. A file that
// several paths reach (a searched folder that is a link into another, a hard link) is listed
// once, at the first path the walk reaches it by. Ordered clean, modified, unrecognized, each
// in the order found. Never fails. The folders are read through the system directly (POSIX
// openat, readdir, fstatat): an entry's kind comes from the listing, so only the searched
// folders, the *.iso names, and entries listed without a kind, have their metadata read.
std::vector<IsoCheck> scan_for_isos(const patcher::CleanImage& clean);

std::string_view iso_status_name(IsoStatus status);
nlohmann::ordered_json iso_check_to_json(const IsoCheck& check);

}  // namespace qv::image
