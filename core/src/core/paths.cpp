/*
 * Answers questions about paths from their text and works out the launcher's folders from the
 * environment. Both comparisons split their paths into components first, so `/a//b/` and `/a/b`
 * agree, but `..` is not resolved. The list of Documents candidates uses the same comparison to
 * drop neighbours that repeat.
 */
#include "core/paths.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOneDrivePrefix = "OneDrive - ";

// `/a//b/` gives `/`, `a`, `b`. The leading `/` is a component of its own, so an absolute path
// never equals a relative one.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& s = p.native();
  if (!s.empty() && s.front() == '/') out.emplace_back("/");
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string_view part(s.data() + i, j - i);
    // A "." counts only as the first component (a relative path's start).
    if (!part.empty() && !(part == "." && !out.empty())) out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

}  // namespace

bool same_components(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

// Whole components are compared, so `/a/bc` does not lie within `/a/b`. The size test must come
// first: std::equal reads as many elements of `in` as `out` has.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  const auto in = components(inner);
  const auto out = components(outer);
  return in.size() >= out.size() && std::equal(out.begin(), out.end(), in.begin());
}

std::string path_text(const fs::path& path) {
  return common::utf8_lossy(path.native());
}

bool has_extension(const fs::path& path, std::string_view extension) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // `extension` comes without its dot: for `fft.ISO` the text compared is `ISO`.
  return common::equals_ascii_ci(std::string_view(name).substr(dot + 1), extension);
}

fs::path data_dir() {
  if (const char* local = std::getenv("LOCALAPPDATA")) return fs::path(local) / "Quorvale";
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / "Quorvale";
}

std::vector<fs::path> documents_candidates() {
  const char* profile = std::getenv("USERPROFILE");
  const fs::path home = profile ? fs::path(profile) : fs::path(".");

  std::vector<fs::path> list;
  for (const char* var : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
    if (const char* value = std::getenv(var)) list.push_back(fs::path(value) / "Documents");
  }
  list.push_back(home / "OneDrive" / "Documents");

  // With the error code, a profile folder that cannot be listed ends the scan instead of throwing,
  // and the fixed candidates remain.
  std::error_code ec;
  fs::directory_iterator it(home, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= kOneDrivePrefix.size() && name.starts_with(kOneDrivePrefix))
      list.push_back(it->path() / "Documents");
  }
  list.push_back(home / "Documents");

  std::vector<fs::path> unique;
  for (auto& p : list) {
    if (unique.empty() || !same_components(unique.back(), p)) unique.push_back(std::move(p));
  }
  return unique;
}

}  // namespace qv::core
