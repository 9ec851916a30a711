#include "feed/installer_files.h"

#include "common/file_io.h"
#include "core/paths.h"
#include "ppsspp/console.h"

namespace qv::feed {

namespace fs = std::filesystem;

fs::path downloads_dir() {
  return core::data_dir() / "downloads";
}

Status<common::SystemError> write_program(const fs::path& path, std::string_view bytes) {
  // Windows runs any file as a program; here it needs the execute permission, given to the
  // private file before it takes the name, so that no half program is ever runnable there.
  return common::replace_file(path, bytes, "part", 0755);
}

Status<common::SystemError> start_program(const fs::path& path, std::span<const std::string> args) {
  return ppsspp::start_detached(path, args);
}

}  // namespace qv::feed
