// Whole-file reads and writes, copies and folder creation with the system's own error kept,
// for the files the launcher owns or edits (settings, the emulator's settings file, save data,
// downloads, patched images). Every function runs on the caller's thread and keeps no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"

namespace qv::common {

// The whole content of a file as bytes.
Result<std::string, SystemError> read_file(const std::filesystem::path& path);

// Creates `dir` and any missing parents. A file where a folder belongs fails with the error
// mkdir gave (File exists, or Not a directory below a file), not a synthesized one.
Status<SystemError> create_dirs(const std::filesystem::path& dir);

// Creates `path` or cuts it to nothing, then writes `bytes` as its whole content.
// On failure the file may remain, partly written: callers that promise a whole file use
// `replace_file`.
Status<SystemError> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file at `path` whole with `bytes`: they go to a new temporary file beside it,
// named after it with `temporary_suffix` and a part no other writer uses ("state.json.tmp-..."),
// which is then renamed over `path`. Readers see the old or the new whole file, never a torn
// one, and no other writer can cut the temporary file short. On failure `path` is untouched
// and the temporary file is removed.
Status<SystemError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 std::string_view temporary_suffix);

// Copies the whole of `source` over `target` (created or cut to nothing), letting the kernel
// move the bytes where it can (copy_file_range) and reading and writing 1 MiB at a time where
// it cannot. The copy gets ordinary permissions, not the source's, so a read-only source still
// gives a writable copy. A target that is the source itself under another name (a link, a
// hard link) is left alone: nothing is copied. A folder on either side, a full disk and the
// like fail with the system's own error; on failure the target may remain, partly written.
Status<SystemError> copy_whole_file(const std::filesystem::path& source,
                                    const std::filesystem::path& target);

// Whether the two paths lead to one file (same device and inode, links followed): false when
// either cannot be examined.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qv::common
