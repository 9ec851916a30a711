// Reading a PSP UMD disc image: is it an ISO 9660 volume, is the file exactly as long as the
// volume says, does its root directory hold the folder PSP_GAME, and what disc id does its
// UMD_DATA.BIN name. Only the primary volume descriptor, the root directory and the start of
// UMD_DATA.BIN are read, whatever the image's size; nothing is ever written. Lengths taken
// from the image decide how much is read, never how much memory is held: the root directory
// is walked in pieces of bounded size.
//
// Thread contract: every function runs on the caller's thread and keeps no state, so calls on
// different files are independent.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "patcher/io/file.h"

namespace qv::patcher {

inline constexpr std::uint64_t kSectorSize = 2048;
inline constexpr std::uint64_t kDescriptorOffset = 32768;  // sector 16
inline constexpr std::uint64_t kDescriptorLength = 2048;
// How much of UMD_DATA.BIN is read: a disc id is its first field, a few characters long.
inline constexpr std::uint64_t kUmdDataReadLength = 2048;

// One entry of the root directory.
struct RootEntry {
  std::string name;          // "." and ".." for the two special records; otherwise cut before ";"
  std::uint32_t extent = 0;  // first sector of the entry's data
  std::uint32_t size = 0;    // bytes
  bool is_dir = false;
};

struct IsoInfo {
  std::string volume_id;
  // UMD_DATA.BIN's text, trimmed: the whole file, or its first kUmdDataReadLength bytes.
  std::optional<std::string> umd_data;
  // UMD_DATA.BIN up to its first "|", trimmed; none when that is empty, or when the file has no
  // "|" within the part read and goes on beyond it (no disc id is that long).
  std::optional<std::string> disc_id;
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

// Takes each entry of a directory in order; returning false ends the walk.
using EntryVisitor = std::function<bool(const RootEntry&)>;

// Walks the records of a directory's data held in memory, as far as they are well formed;
// `read_iso` walks the image's root by the same rules, a piece at a time.
void walk_directory(std::span<const std::uint8_t> data, const EntryVisitor& visit);

// What the reader looks for in the root directory: the first directory named exactly
// "PSP_GAME" and the first entry named exactly "UMD_DATA.BIN", file or folder.
struct RootFinds {
  std::optional<RootEntry> psp_game;
  std::optional<RootEntry> umd_data;

  // Takes one entry of the walk; false once both are found, as later entries change nothing.
  bool take(const RootEntry& entry);
};

// `text` as a new string without Unicode white space at either end.
std::string trim_to_string(std::string_view text);

// Bytes in list form: "[67, 68, 48, 48, 49]".
std::string byte_list(std::span<const std::uint8_t> bytes);

}  // namespace qv::patcher
