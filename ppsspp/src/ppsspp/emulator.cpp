/*
 * Finds the emulator by trying sources in turn, from a stored path and environment variables to
 * console tools, and returns the first candidate that is a file on disk. A source that fails or
 * finds nothing yields nullopt, and find_ppsspp moves on to the next. Both registry searches meet
 * in exe_from_uninstall_key, which turns one uninstall key into an executable path.
 */
#include "ppsspp/emulator.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "core/settings.h"
#include "ppsspp/console.h"
#include "ppsspp/disk.h"
#include "ppsspp/text.h"

namespace qv::ppsspp {
namespace {

namespace fs = std::filesystem;

// A 32-bit process sees the x86 folder in ProgramFiles, so ProgramW6432 is needed to reach the
// 64-bit one.
constexpr std::array<const char*, 4> kProgramFolderVars = {"ProgramFiles", "ProgramW6432",
                                                           "ProgramFiles(x86)", "LOCALAPPDATA"};
constexpr std::string_view kEmulatorFolder = "PPSSPP";

// On 64-bit Windows, entries of 32-bit installers land under WOW6432Node; per-user installs are
// under HKCU.
constexpr std::array<std::string_view, 3> kUninstallRoots = {
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
constexpr std::string_view kInstallerKey = "PPSSPP_is1";

// With several emulators open, the query prints one path; with none, it prints nothing instead of
// an error.
constexpr std::string_view kProcessQuery =
    "(Get-Process -Name PPSSPPWindows64,PPSSPPWindows -ErrorAction SilentlyContinue | "
    "Select-Object -First 1 -ExpandProperty Path)";

// The result is a view into the caller's text, which must outlive it.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// True for empty text, so display_icon_path first checks that something follows the comma.
bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "C:\Program Files\PPSSPP\PPSSPPWindows64.exe",0 -> the path without quotes or icon index.
// An index that is not plain digits (",-1") stays, and the path then names no file.
std::string_view display_icon_path(std::string_view value) {
  value = common::trim_white_space(value);
  // The last comma is taken because a folder name may hold one. C:\A,B\x.exe,0 loses just ",0"; in
  // C:\A,B\x.exe the tail "B\x.exe" is not digits, so the value stays whole.
  const size_t comma = value.rfind(',');
  if (comma != std::string_view::npos && comma + 1 < value.size() &&
      all_ascii_digits(common::trim_white_space(value.substr(comma + 1))))
    value = common::trim_white_space(value.substr(0, comma));
  return strip_quotes(value);
}

std::optional<fs::path> executable_in(const fs::path& folder) {
  // When a folder holds both builds, the first name in kExecutableNames wins.
  for (auto name : kExecutableNames) {
    fs::path candidate = join(folder, name);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> from_program_folders() {
  for (const char* var : kProgramFolderVars) {
    const char* value = std::getenv(var);
    if (!value) continue;
    if (auto exe = executable_in(join(fs::path(value), kEmulatorFolder))) return exe;
  }
  return std::nullopt;
}

// Any uninstall entry whose own name (the last part of the key) mentions the emulator.
std::optional<fs::path> from_uninstall_listing(std::string_view root) {
  const std::array<std::string, 2> args{"query", std::string(root)};
  auto listing = run_hidden("reg", args);
  if (!listing) return std::nullopt;
  for (auto raw : split_lines(*listing)) {
    // "reg query" prints subkeys as full key paths, so a trimmed line can go straight back in as a
    // key.
    const std::string_view key = common::trim_white_space(raw);
    const size_t slash = key.rfind('\\');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    if (common::ascii_lower(name).find("ppsspp") == std::string::npos) continue;
    // A matching entry whose files are gone does not end the search; later lines still get their
    // turn.
    if (auto exe = exe_from_uninstall_key(key)) return exe;
  }
  return std::nullopt;
}

std::optional<fs::path> from_running_process() {
  // Only ask powershell (slow to start) when tasklist says an emulator runs.
  if (ppsspp_pids().empty()) return std::nullopt;
  const std::array<std::string, 4> args{"-NoProfile", "-NonInteractive", "-Command",
                                        std::string(kProcessQuery)};
  auto output = run_hidden("powershell", args);
  if (!output) return std::nullopt;
  // The emulator may exit between the two tools. The output is then blank and gives an empty path,
  // which is_file rejects.
  const fs::path path(std::string(common::trim_white_space(*output)));
  if (is_file(path)) return path;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> exe_from_uninstall_key(std::string_view key) {
  if (auto icon = reg_query_value(key, "DisplayIcon")) {
    fs::path path(std::string(display_icon_path(*icon)));
    if (is_file(path)) return path;
  }
  if (auto location = reg_query_value(key, "InstallLocation")) {
    // Quotes go first, since a closing quote would hide a trailing backslash: "D:\Games\PPSSPP\"
    // in quotes becomes D:\Games\PPSSPP.
    std::string_view folder = strip_quotes(common::trim_white_space(*location));
    while (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
    if (auto exe = executable_in(fs::path(std::string(folder)))) return exe;
  }
  return std::nullopt;
}

std::optional<fs::path> find_ppsspp() {
  return find_ppsspp(core::load_state().ppsspp_exe);
}

std::optional<fs::path> find_ppsspp(const std::optional<std::string>& chosen) {
  // A saved choice whose file has gone is passed over, not cleared, and the automatic search takes
  // over.
  if (chosen && is_file(*chosen)) return fs::path(*chosen);
  if (auto exe = from_program_folders()) return exe;
  // The installer's own key is tried under all the roots before any listing, so an exact match
  // beats an entry that merely mentions the emulator.
  for (auto root : kUninstallRoots) {
    if (auto exe = exe_from_uninstall_key(std::string(root) + "\\" + std::string(kInstallerKey)))
      return exe;
  }
  for (auto root : kUninstallRoots) {
    if (auto exe = from_uninstall_listing(root)) return exe;
  }
  return from_running_process();
}

bool is_ppsspp_exe(const fs::path& path) {
  // A path that ends in a separator has no last component to judge.
  if (!path.has_filename()) return false;
  const std::string name = common::ascii_lower(path.filename().native());
  return name.ends_with(".exe") && name.find("ppsspp") != std::string::npos;
}

}  // namespace qv::ppsspp
