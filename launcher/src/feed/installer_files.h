// What the two installer downloads share: the "downloads" folder, writing a downloaded program
// there, and starting it without waiting.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::launcher::feed {

// Any thread. "downloads" in the launcher's data folder (nothing is created).
std::filesystem::path downloads_dir();

// Any thread. Writes `bytes` as the whole file at `path` (created or cut to nothing), marked
// as a program this system may run.
Status<common::SystemError> write_program(const std::filesystem::path& path,
                                          std::string_view bytes);

// Any thread. Starts the program at `path` with `args` and does not wait for it; it inherits
// the environment, the current folder and the standard streams. A file whose format the
// system cannot run directly (a Windows program where no loader for it is registered) is
// handed to /bin/sh, as the exec family's search does. The error is the system's reason.
Status<common::SystemError> start_program(const std::filesystem::path& path,
                                          std::span<const std::string> args);

}  // namespace qv::launcher::feed
