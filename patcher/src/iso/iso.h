// Reading a PSP UMD disc image: is it an ISO 9660 volume, is the file exactly as long as the
// volume says, does its root directory hold the folder PSP_GAME, and what disc id does its
// UMD_DATA.BIN name. Only the primary volume descriptor, the root directory and UMD_DATA.BIN
// are read, whatever the image's size; nothing is ever written.
//
// Thread contract: every function runs on the caller's thread and keeps no state, so calls on
// different files are independent.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "io/file.h"

namespace qv::patcher {

inline constexpr std::uint64_t kSectorSize = 2048;
inline constexpr std::uint64_t kDescriptorOffset = 32768;  // sector 16
inline constexpr std::uint64_t kDescriptorLength = 2048;

// One entry of the root directory.
struct RootEntry {
  std::string name;          // "." and ".." for the two special records; otherwise cut before ";"
  std::uint32_t extent = 0;  // first sector of the entry's data
  std::uint32_t size = 0;    // bytes
  bool is_dir = false;
};

struct IsoInfo {
  std::string volume_id;
  std::optional<std::string> umd_data;  // the whole UMD_DATA.BIN, trimmed
  std::optional<std::string> disc_id;   // UMD_DATA.BIN up to its first "|", trimmed
  std::uint64_t image_len = 0;
  std::uint64_t declared_len = 0;
  bool has_psp_game = false;
};

struct IsoError {
  enum class Kind { NotIso, Truncated, NoPspGame, MalformedRoot, Io };
  Kind kind = Kind::Io;
  std::array<std::uint8_t, 5> found{};  // NotIso: bytes 1 to 5 of the descriptor
  std::uint64_t declared = 0;           // Truncated
  std::uint64_t actual = 0;             // Truncated
  IoError io;                           // Io

  static IsoError from_io(IoError e) { return {Kind::Io, {}, 0, 0, e}; }
};

// The sentence the player reads for an IsoError.
std::string fmt_iso_error(const IsoError& error);

// Reads the image at `path`. The file is opened for reading only and closed on every path.
Result<IsoInfo, IsoError> read_iso(const std::filesystem::path& path);

// The entries of a root directory's data, as far as its records are well formed.
std::vector<RootEntry> walk_directory(std::span<const std::uint8_t> data);

// The first directory named exactly "PSP_GAME".
const RootEntry* find_psp_game_dir(const std::vector<RootEntry>& entries);
// The first entry named exactly "UMD_DATA.BIN", file or folder.
const RootEntry* find_umd_data_entry(const std::vector<RootEntry>& entries);

// `text` as a new string without Unicode white space at either end.
std::string trim_to_string(std::string_view text);

// Bytes in list form: "[67, 68, 48, 48, 49]".
std::string byte_list(std::span<const std::uint8_t> bytes);

}  // namespace qv::patcher
