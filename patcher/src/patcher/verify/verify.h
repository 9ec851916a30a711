// Deciding whether a file is the player's clean copy of the game, by two facts alone: its
// length and the MD5 digest of its whole content, compared with those of the clean release
// image. The expected length and digest are parameters, so the program passes its built-in
// values and tests pass those of a small image of their own.
//
// Thread contract: every function runs on the caller's thread and keeps no state. A digest
// reads the whole file once, 1 MiB at a time; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "patcher/io/file.h"

namespace qv::patcher {

// What the clean release image looks like.
struct CleanImage {
  std::uint64_t size = 0;
  std::string md5;  // 32 hexadecimal digits, compared without regard to letter case
};

struct Verdict {
  enum class Kind { Clean, Modified, Unrecognized };
  Kind kind = Kind::Unrecognized;
  std::string md5;         // Modified, Unrecognized: the computed digest
  std::uint64_t size = 0;  // Unrecognized: the file's length
};

// Judges the file at `path` (links followed). Digests the file in every case, also when its
// length already rules it out. Fails only with the I/O error of reading it.
Result<Verdict, IoError> verify_image(const std::filesystem::path& path, const CleanImage& clean);

// MD5 of the whole file as 32 lower-case hexadecimal digits.
Result<std::string, IoError> md5_file(const std::filesystem::path& path);

// MD5 of `bytes` held in memory, in the same form.
std::string md5_hex(std::string_view bytes);

// The sentence the player reads for a verdict.
std::string verdict_message(const Verdict& verdict);

}  // namespace qv::patcher
