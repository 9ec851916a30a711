// Windows' console programs as the emulator module's window on the system: the registry
// through "reg", running processes through "tasklist" and "powershell", connections through
// "netstat". Each is started by name through the ordinary program search; a program that
// cannot be started is no answer, and the caller moves on to its next source.
//
// Also the one way this module starts a program it does not wait for (the emulator).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::ppsspp {

// How long a console program may run before it is ended and counts as no answer, like one
// that cannot start. Windows' own programs answer well within it; powershell starts slowest.
inline constexpr std::chrono::milliseconds kConsoleTimeLimit{5000};

// Any thread; blocks until the program has ended, at most `limit`. Runs `program` (a bare name
// found on the search path) with `args`, standard input from the null device, in a process
// group of its own, and returns its standard output decoded as UTF-8 with invalid bytes
// replaced. Standard error and the exit code are read and dropped. None when the program
// cannot be started, its output cannot be collected (more than 64 MiB counts as that), or
// it or anything it started still runs or holds its output open when the limit passes: then
// its whole process group is ended.
std::optional<std::string> run_hidden(std::string_view program, std::span<const std::string> args,
                                      std::chrono::milliseconds limit = kConsoleTimeLimit);

// Any thread; runs "reg query KEY /v NAME". The text of a REG_SZ or REG_EXPAND_SZ value
// (environment variables left as printed), or none.
std::optional<std::string> reg_query_value(std::string_view key, std::string_view value_name);

// The value picked out of the printout of "reg query KEY /v NAME": the first line that starts
// with the name (ASCII case-insensitively) and carries non-empty data after a type word.
std::optional<std::string> reg_value_from_output(std::string_view output,
                                                 std::string_view value_name);

// Any thread; runs "tasklist" once per executable name. The process ids of running emulators,
// those of "PPSSPPWindows64.exe" first, each as printed. Empty when none runs.
std::vector<std::string> ppsspp_pids();

// The process ids in the printout of "tasklist /FI "IMAGENAME eq EXE" /NH": the second word
// of each line whose first word is `exe_name` (ASCII case-insensitively).
std::vector<std::string> pids_from_tasklist(std::string_view output, std::string_view exe_name);

// Any thread. Starts `executable` with `args` by plain process creation (never through a
// shell) and does not wait for it: the child inherits the environment, the current folder and
// the standard streams (no other open file), and is reaped in the background when it ends so
// that it never lingers as a zombie. The error is the system's reason the program could not
// be started; a file in a format the system cannot run gives "Exec format error".
Status<common::SystemError> start_detached(const std::filesystem::path& executable,
                                           std::span<const std::string> args);

}  // namespace qv::ppsspp
