/*
 * Copies the build's constants into a fresh record and leaves the two optional overrides unset, so
 * that neither replaces a default.
 */
#include "core/config.h"

#include "build_config.h"

namespace qv::core {

Config compiled_config() {
  Config c;
  c.release_server = std::string(build_config::kReleaseServer);
  c.emulator_download_page = std::string(build_config::kEmulatorDownloadPage);
  c.clean_image_size = build_config::kCleanImageSize;
  c.clean_image_md5 = std::string(build_config::kCleanImageMd5);
  return c;
}

}  // namespace qv::core
