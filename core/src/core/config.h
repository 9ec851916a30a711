// The launcher's build-time settings as one record. The program builds it from its compiled-in
// constants; the headless driver may override some of them for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::core {

struct Config {
  std::string release_server;                 // scheme, host and optional port, no trailing slash
  std::string emulator_download_page;         // the emulator's public download page
  std::uint64_t clean_image_size = 0;         // length of the clean release image
  std::string clean_image_md5;                // its MD5, lower-case hex
  std::optional<std::string> ca_bundle_file;  // PEM file trusted in place of the built-in set
  std::optional<std::size_t> max_body_bytes;  // cap on one HTTP body in place of the client's
};

// The compiled-in settings.
Config compiled_config();

}  // namespace qv::core
