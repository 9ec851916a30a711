/*
 * Locates the downloads folder, writes a program file with execute permission, and starts a
 * program, falling back to the shell when the system does not recognise its format.
 */
#include "feed/installer_files.h"

#include <cerrno>
#include <vector>

#include "common/file_io.h"
#include "lib/paths.h"
#include "ppsspp/console.h"

namespace qv::launcher::feed {

namespace fs = std::filesystem;

fs::path downloads_dir() {
  return data_dir() / "downloads";
}

Status<common::SystemError> write_program(const fs::path& path, std::string_view bytes) {
  if (auto written = common::write_file(path, bytes); !written) return written.error();
  // Windows runs any file as a program; here it needs the execute permission.
  std::error_code ec;
  // Adds the execute bits and keeps the others. If this fails, the written file stays behind.
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  if (ec) return common::SystemError::from(ec);
  return Ok{};
}

Status<common::SystemError> start_program(const fs::path& path, std::span<const std::string> args) {
  auto started = ppsspp::start_detached(path, args);
  // Any error but ENOEXEC goes back unchanged.
  if (started || started.error().code != ENOEXEC) return started;
  // The shell takes its first argument as the script to run: "/d/setup" with "-q" becomes /bin/sh
  // /d/setup -q.
  std::vector<std::string> shell_args{path.native()};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return ppsspp::start_detached("/bin/sh", shell_args);
}

}  // namespace qv::launcher::feed
