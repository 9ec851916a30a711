// The package reader: ZIP archives read through their central directory, entries stored or
// compressed with deflate, Deflate64, bzip2, LZMA, XZ or Zstandard, each checked against its
// CRC-32 and declared size. Encrypted entries are refused: no password is ever supplied.
//
// Errors keep the reader's reason (which entry, which offset); their one-line texts take the
// forms "invalid Zip archive: {}", "unsupported Zip archive: {}" and "i/o error: {}".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/bytes.h"
#include "common/result.h"

namespace qv::archive {

// The most that the entries of one archive may unpack to together: far above any real
// package, low enough that a hostile one cannot fill the disk. Checked when the directory is
// read, before anything is written.
constexpr std::uint64_t kMaxUnpackedSize = std::uint64_t{4} << 30;
// The largest window (dictionary) that an LZMA, XZ or Zstandard entry may ask for; data that
// needs more is refused rather than allocated. The decoders' memory stays near this.
constexpr std::uint64_t kMaxWindow = std::uint64_t{128} << 20;

enum class ZipErrorKind { Invalid, Unsupported, Io };

struct ZipError {
  ZipErrorKind kind;
  std::string detail;

  std::string text() const;
};

enum class ZipMethod : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  Bzip2 = 12,
  Lzma = 14,
  ZstandardOld = 20,  // the number Zstandard had before its current one
  Zstandard = 93,
  Xz = 95,
};

struct ZipEntry {
  std::string name;  // UTF-8: as stored when flagged so, else decoded from code page 437
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t header_offset = 0;  // of the local header, from the archive's start

  bool encrypted() const { return flags & 0x0001; }
  // A folder entry: its name ends in a slash or a backslash.
  bool is_folder() const;
};

enum class ReadStop { Done, SinkStopped };

// Where an entry's compressed data lies in the archive file.
struct EntryData {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// An archive opened for reading. Holds a descriptor of its own on the file and reads it in
// pieces as needed (no mapping: page faults on a mapped archive cost more than the copies,
// and a mapping would hold the whole file); not copyable.
// Thread-safety: const member functions may run on several threads at once.
class ZipArchive {
 public:
  // Reads the central directory of the open file `fd` (which the archive does not keep).
  static Result<ZipArchive, ZipError> read(int fd);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  // In the central directory's order.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Checks that entry `index` can be read (not encrypted, a known method, its local header
  // and data inside the file) and tells where its compressed data lies.
  Result<EntryData, ZipError> open_entry(size_t index) const;

  // Decompresses the entry whose data `open_entry` found into `sink`, then checks its size
  // and CRC-32. SinkStopped when the sink refused more (its own failure).
  Result<ReadStop, ZipError> read_entry(size_t index, EntryData data, const ByteSink& sink) const;

  struct Scratch;

 private:
  ZipArchive(int fd, std::uint64_t size);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::shared_ptr<Scratch> scratch_;
  std::vector<ZipEntry> entries_;
};

// Bytes of code page 437 (the ZIP format's default for names) as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace qv::archive
