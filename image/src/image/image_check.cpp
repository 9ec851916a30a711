#include "image/image_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "common/json_out.h"
#include "core/paths.h"
#include "patcher/iso/iso.h"

namespace qv::image {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSearchedFolders[] = {"Documents", "Downloads", "Desktop", "Games", "Videos"};
constexpr int kDeepestLevel = 4;  // an entry directly inside a searched folder is level 1

// The path without trailing separators (a lone root stays), so that its last component is
// the name and not an empty text.
fs::path without_trailing_separators(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

IsoStatus status_of(patcher::Verdict::Kind kind) {
  switch (kind) {
    case patcher::Verdict::Kind::Clean:
      return IsoStatus::Clean;
    case patcher::Verdict::Kind::Modified:
      return IsoStatus::Modified;
    case patcher::Verdict::Kind::Unrecognized:
      return IsoStatus::Unrecognized;
  }
  return IsoStatus::Unrecognized;
}

// Depth-first, in listing order, without following links; `visit` sees each plain file.
// A folder that cannot be listed, or an entry that cannot be examined, is passed over.
template <class Visit>
void walk_files(const fs::path& folder, int level, Visit& visit) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (level < kDeepestLevel) walk_files(it->path(), level + 1, visit);
    } else if (fs::is_regular_file(status)) {
      visit(*it);
    }
  }
}

bool names_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

patcher::CleanImage clean_image(const core::Config& config) {
  return {config.clean_image_size, config.clean_image_md5};
}

IsoCheck inspect_iso(const fs::path& path, const patcher::CleanImage& clean) {
  IsoCheck check;
  check.path = core::path_text(path);
  const fs::path trimmed = without_trailing_separators(path);
  check.file_name = core::path_text(trimmed.filename());
  check.folder = core::path_text(
      trimmed.has_filename() ? without_trailing_separators(trimmed.parent_path()) : fs::path());
  auto size = patcher::file_length(path);
  check.size = size ? *size : 0;

  auto verdict = patcher::verify_image(path, clean);
  if (!verdict) {
    check.status = IsoStatus::Unrecognized;
    check.message = "Could not read this file: " + verdict.error().text();
  } else {
    check.status = status_of(verdict->kind);
    check.message = patcher::verdict_message(*verdict);
    if (verdict->kind != patcher::Verdict::Kind::Clean) check.md5 = verdict->md5;
  }

  if (auto info = patcher::read_iso(path)) check.disc_id = info->disc_id;
  return check;
}

Result<IsoCheck, ImageError> verify_iso(const std::string& path, const patcher::CleanImage& clean) {
  if (!names_regular_file(path)) return Err{ImageError::not_a_file(path)};
  return inspect_iso(fs::path(path), clean);
}

std::vector<IsoCheck> scan_for_isos(const patcher::CleanImage& clean) {
  const char* profile = std::getenv("USERPROFILE");
  if (!profile) return {};

  std::vector<IsoCheck> found;
  std::vector<fs::path> taken;
  auto visit = [&](const fs::directory_entry& entry) {
    if (!core::has_extension(entry.path(), "iso")) return;
    std::error_code ec;
    const auto size = entry.file_size(ec);
    if (ec || size != clean.size) return;
    for (const auto& earlier : taken) {
      if (core::same_components(earlier, entry.path())) return;
    }
    taken.push_back(entry.path());
    found.push_back(inspect_iso(entry.path(), clean));
  };

  for (const char* name : kSearchedFolders) {
    const fs::path root = fs::path(profile) / name;
    std::error_code ec;
    if (fs::is_directory(root, ec)) walk_files(root, 1, visit);
  }

  std::stable_sort(found.begin(), found.end(), [](const IsoCheck& a, const IsoCheck& b) {
    return static_cast<int>(a.status) < static_cast<int>(b.status);
  });
  return found;
}

std::string_view iso_status_name(IsoStatus status) {
  switch (status) {
    case IsoStatus::Clean:
      return "clean";
    case IsoStatus::Modified:
      return "modified";
    case IsoStatus::Unrecognized:
      return "unrecognized";
  }
  return "unrecognized";
}

nlohmann::ordered_json iso_check_to_json(const IsoCheck& check) {
  nlohmann::ordered_json out;
  out["path"] = check.path;
  out["fileName"] = check.file_name;
  out["folder"] = check.folder;
  out["size"] = check.size;
  out["status"] = iso_status_name(check.status);
  out["message"] = check.message;
  out["md5"] = common::optional_text(check.md5);
  out["discId"] = common::optional_text(check.disc_id);
  return out;
}

}  // namespace qv::image
