// What the two installer downloads share: the "downloads" folder, writing a downloaded program
// there, and starting it without waiting.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::feed {

// Any thread. "downloads" in the launcher's data folder (nothing is created).
std::filesystem::path downloads_dir();

// Any thread. Publishes `bytes` as the whole file at `path`, marked as a program this system
// may run: written and flushed under a private name ("{name}.qv~part-{process}-{n}"), then
// renamed over whatever was there, so `path` holds the earlier download or the new one, whole.
Status<common::SystemError> write_program(const std::filesystem::path& path,
                                          std::string_view bytes);

// Any thread. Starts the program at `path` with `args` by plain process creation and does
// not wait for it; it inherits the environment, the current folder and the standard streams.
// Never through a shell: a file the system cannot run (a Windows program where no loader for
// it is registered, a text without a "#!" line) fails with the system's reason, such as
// "Exec format error (os error 8)".
Status<common::SystemError> start_program(const std::filesystem::path& path,
                                          std::span<const std::string> args);

}  // namespace qv::feed
