/*
 * Works on names as text alone, without touching the disk.
 */
#include "lib/file_names.h"

#include "common/utf8.h"

namespace qv::launcher {

std::string sanitize_file_name(std::string_view name) {
  std::string out(name);
  // Swaps one byte for one, so the length stays and UTF-8 sequences survive: "a:b/c" becomes
  // "a-b-c". An empty name or ".." passes unchanged.
  for (char& c : out) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
      case '\0':
        c = '-';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return common::utf8_lossy(path.native());
}

bool has_extension(const std::filesystem::path& path, std::string_view extension) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  // "disc.tar.iso" is judged by "iso" alone; "disc." gets past this check with an empty extension,
  // which matches only an empty `extension`.
  if (dot == std::string::npos || dot == 0) return false;
  return common::equals_ascii_ci(std::string_view(name).substr(dot + 1), extension);
}

}  // namespace qv::launcher
