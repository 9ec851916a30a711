// One bzip2 block decoded straight from its bits: Huffman-coded move-to-front symbols with
// their run lengths, then the inverse Burrows-Wheeler transform through one 4-byte entry per
// byte (the byte below, the index of the next entry above), then the expansion of the final
// runs, checked against the block's CRC. Blocks written with the old randomising step are
// refused, as is anything damaged: the caller falls back to a general decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::archive {

class Bzip2Block {
 public:
  enum class Status { Done, More, Failed };

  // Bytes of the table for a block of a stream of `level` (1 to 9, its header's digit).
  static std::size_t table_bytes(unsigned level) { return std::size_t{400000} * level; }

  // Reads the block whose marker starts at bit `from` of `in` (first bit the most significant
  // of its byte) and ends at bit `to`, where the next marker starts. `table` holds
  // table_bytes(level) bytes, 4-byte aligned, and stays in use until the block is all out.
  // False when the block is damaged or of a kind this decoder leaves to others.
  bool read(std::span<const std::uint8_t> in, std::uint64_t from, std::uint64_t to, unsigned level,
            std::uint32_t* table);

  // After a successful read: writes the block's next output bytes into `out`, `made` of
  // them. More while the block has more; Done once it is all out and its CRC matches.
  Status write(std::span<std::uint8_t> out, std::size_t& made);

 private:
  std::uint32_t* table_ = nullptr;
  std::uint32_t position_ = 0;  // the next entry of the walk
  std::uint32_t left_ = 0;      // entries still to walk
  std::uint32_t run_left_ = 0;  // copies of `last_` still to write
  unsigned last_ = 256;         // the last byte written; 256 before the first
  unsigned repeats_ = 0;        // how many times `last_` came in a row, up to 4
  std::uint32_t crc_ = 0xffffffff;
  std::uint32_t stored_crc_ = 0;
};

}  // namespace qv::archive
