// The launcher's build-time settings as one record. The program builds it from its compiled-in
// constants; the headless driver may override some of them for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::launcher {

struct Config {
  std::string release_server;                 // scheme, host and optional port, no trailing slash
  std::string emulator_download_page;         // the emulator's public download page
  std::uint64_t clean_image_size = 0;         // length of the clean release image
  std::string clean_image_md5;                // its MD5, lower-case hex
  std::optional<std::string> ca_bundle_file;  // PEM file trusted in place of the built-in set
};

// The compiled-in settings.
Config compiled_config();

}  // namespace qv::launcher
