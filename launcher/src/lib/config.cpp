/*
 * Copies the build's constants into a record that owns its strings; `ca_bundle_file` stays unset,
 * so the built-in certificate set applies.
 */
#include "lib/config.h"

#include "build_config.h"

namespace qv::launcher {

Config compiled_config() {
  Config c;
  c.release_server = std::string(build_config::kReleaseServer);
  c.emulator_download_page = std::string(build_config::kEmulatorDownloadPage);
  c.clean_image_size = build_config::kCleanImageSize;
  c.clean_image_md5 = std::string(build_config::kCleanImageMd5);
  return c;
}

}  // namespace qv::launcher
