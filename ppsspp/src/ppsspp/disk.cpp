/*
 * Both checks use the error_code overloads, so a failed lookup gives false, not an exception.
 */
#include "ppsspp/disk.h"

namespace qv::ppsspp {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace qv::ppsspp
