// PPF patches, versions 1.0, 2.0 and 3.0: reading a patch file into its records, and writing
// those records onto a copy of a source image (never onto the source itself).
//
// A patch file is a header (magic "PPF", version digit, "0", encoding byte, 50 bytes of
// description), version-specific fields, an optional 1024-byte validation block, then records
// of (offset, length byte, data[, undo data]) up to an optional "@BEGIN_FILE_ID.DIZ" trailer.
// The validation block, undo data and FILE_ID.DIZ text are skipped, never used.
//
// Thread contract: every function runs on the caller's thread and keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "patcher/io/file.h"

namespace qv::patcher {

enum class PpfVersion { Ppf1, Ppf2, Ppf3 };

struct PpfRecord {
  std::uint64_t offset = 0;        // byte offset in the image
  std::vector<std::uint8_t> data;  // 0 to 255 bytes
};

struct PpfPatch {
  PpfVersion version = PpfVersion::Ppf1;
  std::string description;
  std::optional<std::uint64_t> image_size;  // 2.0 only: the size of the image it was made for
  bool block_check = false;
  bool undo = false;
  std::uint8_t image_type = 0;  // 3.0 only; kept, not interpreted
  std::vector<PpfRecord> records;
};

struct PpfError {
  enum class Kind { TooShort, BadMagic, RecordOverrun, DoesNotFit, SizeMismatch, NoRecords, Io };
  Kind kind = Kind::Io;
  std::uint64_t len = 0;                // TooShort
  std::array<std::uint8_t, 5> found{};  // BadMagic
  std::uint64_t at = 0;                 // RecordOverrun: position in the patch file
  std::uint64_t start = 0;              // DoesNotFit
  std::uint64_t end = 0;                // DoesNotFit (saturated at the 64-bit maximum)
  std::uint64_t image_len = 0;          // DoesNotFit
  std::uint64_t expected = 0;           // SizeMismatch
  std::uint64_t actual = 0;             // SizeMismatch
  IoError io;                           // Io

  static PpfError from_io(IoError e) { return PpfError{.io = e}; }
};

// What applying wrote.
struct ApplyReport {
  std::uint64_t records = 0;        // every record, those of length 0 included
  std::uint64_t bytes_written = 0;  // sum of the records' data lengths
  std::uint64_t output_len = 0;     // the output's length afterwards
};

// Reads a patch from its bytes. A partial list of records is never returned.
Result<PpfPatch, PpfError> parse_ppf(std::span<const std::uint8_t> bytes);
// Reads the whole file at `path` into memory, to its end whatever length it reports (a pipe
// reports none), then parses it.
Result<PpfPatch, PpfError> parse_ppf_file(const std::filesystem::path& path);

// Sum of the data lengths of all records (undo data not counted).
std::uint64_t total_bytes(const PpfPatch& patch);

// Checks that `patch` fits the image at `source` (2.0 size, every record inside the image),
// and only then copies the source over `output` (replacing a file there) and writes each
// record at its offset, in file order. A failure before the copy leaves the file system
// untouched; a later one leaves the output with the records written so far.
Result<ApplyReport, PpfError> apply_ppf(const PpfPatch& patch, const std::filesystem::path& source,
                                        const std::filesystem::path& output);

// "PPF 1.0", "PPF 2.0", "PPF 3.0".
std::string fmt_ppf_version(PpfVersion version);
// The sentence the player reads for a PpfError.
std::string fmt_ppf_error(const PpfError& error);

}  // namespace qv::patcher
