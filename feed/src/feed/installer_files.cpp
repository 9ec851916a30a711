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
  if (auto written = common::write_file(path, bytes); !written) return Err{written.error()};
  // Windows runs any file as a program; here it needs the execute permission.
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  if (ec) return Err{common::SystemError::from(ec)};
  return Ok{};
}

Status<common::SystemError> start_program(const fs::path& path, std::span<const std::string> args) {
  return ppsspp::start_detached(path, args);
}

}  // namespace qv::feed
