/*
 * Answers whether a path is a regular file or a folder, with a failed lookup giving false instead
 * of throwing.
 */
#include "ppsspp/disk.h"

#include "common/utf8.h"

namespace qv::launcher::ppsspp {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string path_text(const fs::path& path) {
  return common::utf8_lossy(path.native());
}

}  // namespace qv::launcher::ppsspp
